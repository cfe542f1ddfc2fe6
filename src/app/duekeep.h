// The entry routine and the orderly end of a normal run.
#pragma once
#include <optional>
#include <string>

namespace dk {

// Runs one start of the program: word is the run-mode word from the command
// line, nullopt when none was given. Returns the exit status when the
// program is over (or throws ProgramEnd from deeper down); the last screen
// stays in the console.
int DUEKEEP(const std::optional<std::string>& word);

// Which run mode a word selects, by prefix in the fixed keyword order.
enum class RunMode { Read, Modify, Install, Index, Check, Normal };
RunMode runModeOf(const std::string& word);

// Closing clean-up, white on black, the closing notice.
void programEnd();

}  // namespace dk
