// Orderly ends of the program.
#pragma once
namespace dk {
// Thrown to end the program from any depth; main catches it and returns to
// the operating system with the screen as the routine left it.
struct ProgramEnd {};
[[noreturn]] inline void endProgram() { throw ProgramEnd{}; }
// Close every table with its index files, release all shared variables,
// drop pending field entries.
void closingCleanup();
}  // namespace dk
