// Files and DOS-style paths. Names the user types in DOS form
// (C:\AUTOEXEC.BAT) go through one path layer: backslashes become slashes,
// names match case-insensitively, and a drive letter maps to a host directory:
//   DUEKEEP_DRIVE_<L>=<dir>   drive L: (A..Z, either case typed) is <dir>, so
//                             C:\AUTOEXEC.BAT is <dir>/AUTOEXEC.BAT.
// A drive without the variable has no mapping: every call on it fails. A
// name on a drive stays inside the drive's directory: ".." at its root stays
// at the root, as on DOS. A name
// without a drive is relative to the current directory (or absolute with a
// leading slash). Each component that exists under another case is used with
// its case on disk; the first one that does not exist and all after it stay
// as typed. The printer's variable DUEKEEP_PRINTER is in printer.h.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace dk {

// Host path for a DOS-form or host name; nullopt for a drive with no mapping.
// An existing file or directory whose name differs only in case is found.
std::optional<std::string> hostPath(const std::string& dosName);
bool fileExists(const std::string& name);  // a plain file (no directory, FIFO or device) is there
// Whole file; nullopt when it cannot be read or is not a plain file.
std::optional<std::string> readFile(const std::string& name);
// Replace the content of the file the name refers to. Through a symbolic
// link the file it points to is written and the link stays; a file with
// other hard links is rewritten in place, so all its names keep sharing it;
// any other file is written to a temporary name and renamed over it (mode
// and, where allowed, owner kept).
bool writeFile(const std::string& name, const std::string& data);
// This user may write the file (as the system answers before trying).
bool fileWritable(const std::string& name);
// Whatever is at the name (a plain file, or a link, FIFO or device someone
// planted) is replaced by a new plain file, written aside and renamed over
// it: never written through. A plain file there keeps its mode; a new one
// gets 0600.
bool writeFresh(const std::string& name, const std::string& data);
// Keeps the permission bits. What is at the name to is replaced as by writeFresh.
bool copyFile(const std::string& from, const std::string& to);
bool eraseFile(const std::string& name);
bool makeDir(const std::string& name);  // false when it exists already
// Names (no directory) of files in dir matching a DOS wildcard like "*.TXT",
// case-insensitively, in directory order. "*.*" and "NAME.*" also take names
// without an extension. Only plain files are listed (no directory, FIFO or device).
std::vector<std::string> listDir(const std::string& dir, const std::string& pattern);

}  // namespace dk
