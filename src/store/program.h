// Orderly ends of the program.
#pragma once
namespace dk {
// Exit statuses the program hands the operating system.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the run could not do what it was started for
constexpr int kExitUsage = 2;   // the command line was not understood

// Thrown to end the program from any depth; main catches it and returns to
// the operating system with the screen as the routine left it.
struct ProgramEnd {
    int status = kExitOk;
};
[[noreturn]] inline void endProgram(int status = kExitOk) { throw ProgramEnd{status}; }
// Close every table with its index files, drop pending field entries.
void closingCleanup();
}  // namespace dk
