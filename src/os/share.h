// What the file system under the data directory can be trusted with. On a
// local file system every process sees one page cache, so a file mapping and
// a file's size are always current. A network or FUSE file system gives each
// machine its own caches: there a station must read under its lock from the
// file itself, and make its writes reach the server before it lets a lock go.
#pragma once
#include <string>
#include <vector>

namespace dk {

struct FileSystemKind {
    std::string name;  // "ext4", "NFS", "FUSE (GlusterFS, sshfs, ...)", ...
    bool local = false;  // one page cache for every process that opens a file
};

// The file system of an open file / of a directory; an unknown one counts as
// shared (not local), which is always safe.
FileSystemKind fileSystemOf(int fd);
FileSystemKind fileSystemAt(const std::string& dir);
// Tests: every file system counts as shared (true) or as it is (false).
void treatEveryFileSystemAsShared(bool on);

// Cheap checks of a data directory made at start: a byte-range lock taken on
// a private probe file must be seen through a second open of it, and a few
// file systems are known to lose locks or writes between machines. Each
// finding is one sentence a user can act on; empty when nothing was found.
std::vector<std::string> shareWarnings(const std::string& dir);
// The findings for a mount of this type ("nfs4", "cifs", ...) with these
// comma-separated options, as /proc/self/mountinfo shows them.
std::vector<std::string> mountOptionWarnings(const std::string& type, const std::string& options);

}  // namespace dk
