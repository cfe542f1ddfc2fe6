// What makes a directory a data directory.
#pragma once
#include <optional>
#include <string>

namespace dk {
// The current directory holds the password file or one of the four tables.
bool inDataDirectory();
// The ready-to-run data directory beside the program (PREFIX/share/duekeep
// for PREFIX/bin/duekeep, build/dist for build/duekeep), when there is one.
std::optional<std::string> installedDataDirectory(const std::string& programDir);
}  // namespace dk
