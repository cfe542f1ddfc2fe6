// The directory the program works in, and where the program itself lies.
#pragma once
#include <optional>
#include <string>

namespace dk {
// Makes dir the working directory; "" when done, otherwise why not.
std::string enterDirectory(const std::string& dir);
std::string currentDirectory();
// name made absolute from the current directory (as it is when not possible).
std::string absolutePath(const std::string& name);
// The directory holding the running program, when the system tells.
std::optional<std::string> programDirectory();
}  // namespace dk
