// Files and DOS-style paths. Names the user types in DOS form
// (C:\AUTOEXEC.BAT) go through one path layer: backslashes become slashes,
// names match case-insensitively, and a drive letter maps to the host
// directory in DUEKEEP_DRIVE_<letter>. A plain host path also works.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace dk {

// Host path for a DOS-form or host name; nullopt for a drive with no mapping.
// An existing file or directory whose name differs only in case is found.
std::optional<std::string> hostPath(const std::string& dosName);
bool fileExists(const std::string& name);
// Whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& name);
// Replace the file (written to a temporary name and renamed over it).
bool writeFile(const std::string& name, const std::string& data);
bool copyFile(const std::string& from, const std::string& to);
bool eraseFile(const std::string& name);
bool makeDir(const std::string& name);
// Names (no directory) of files in dir matching a DOS wildcard like "*.TXT",
// case-insensitively, in directory order.
std::vector<std::string> listDir(const std::string& dir, const std::string& pattern);

}  // namespace dk
