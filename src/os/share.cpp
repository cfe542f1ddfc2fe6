/*
 * Finds the file system under an open file or a directory from the kKnown table and says whether
 * it counts as local. It also checks a data directory at start. shareWarnings runs three separate
 * checks in order: a lock probe on a temporary file, the options of the mount read from
 * /proc/self/mountinfo, and the file system's name. Each finding adds one sentence. The only
 * shared state is everyShared, which classify reads on every call.
 */
#include "os/share.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace dk {

namespace {

// Set by treatEveryFileSystemAsShared; while it is true, classify reports even the table's local
// types as not local, but keeps their names.
std::atomic<bool> everyShared{false};

// One row of kKnown: an f_type value, the name shown to users (shareWarnings compares against
// these names), and whether it counts as local.
struct Known {
    std::uint32_t magic;
    const char* name;
    bool local;
};

// statfs f_type values (linux/magic.h and the file systems' own headers).
constexpr Known kKnown[] = {
    {0xEF53, "ext4", true},         {0x58465342, "XFS", true},       {0x9123683E, "Btrfs", true},
    {0x01021994, "tmpfs", true},    {0xF2F52010, "F2FS", true},      {0x2FC12FC1, "ZFS", true},
    {0x794C7630, "overlayfs", true}, {0x3153464A, "JFS", true},      {0x52654973, "ReiserFS", true},
    {0x858458F6, "ramfs", true},    {0xCAFE001, "bcachefs", true},   {0x6969, "NFS", false},
    {0xFF534D42, "CIFS/SMB", false}, {0xFE534D42, "SMB", false},     {0x517B, "SMB (old)", false},
    {0x65735546, "FUSE (GlusterFS, sshfs, ...)", false},            {0x01021997, "9p", false},
    {0x00C36400, "CephFS", false},  {0x5346414F, "AFS", false},      {0x4D44, "FAT", true},
    {0x5346544E, "NTFS", true},     {0x2011BAB0, "exFAT", true},
};

FileSystemKind classify(const struct statfs& s) {
    // Compared as 32 bits, the width of every magic in kKnown, so a wider or signed f_type still
    // matches its row.
    const auto type = std::uint32_t(s.f_type);
    for (const Known& k : kKnown)
        if (k.magic == type) return {k.name, k.local && !everyShared};
    // A type missing from the table counts as shared.
    return {"an unknown file system", false};
}

}  // namespace

FileSystemKind fileSystemOf(int fd) {
    struct statfs s {};
    if (::fstatfs(fd, &s) != 0) return {"an unknown file system", false};
    return classify(s);
}

FileSystemKind fileSystemAt(const std::string& dir) {
    struct statfs s {};
    // An empty dir means the current directory, as it does in probeLocks and mountOf.
    if (::statfs(dir.empty() ? "." : dir.c_str(), &s) != 0) return {"an unknown file system", false};
    return classify(s);
}

void treatEveryFileSystemAsShared(bool on) { everyShared = on; }

namespace {

// Takes a lock on one byte at a fixed offset without waiting. F_OFD_SETLK locks belong to the open
// file description, so two opens in this one process conflict, which per-process locks would not.
// It retries only on EINTR; a conflict or any other error gives false.
bool lockByte(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1'000'000'000;
    fl.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Seen: the second open's lock was refused, so locks work. Ignored: both locks were granted.
// Refused: even the first lock failed. NoProbe: the file could not be made or opened twice.
enum class Probe { Seen, Ignored, Refused, NoProbe };

// A write lock through one open of a private file must refuse a second open's.
Probe probeLocks(const std::string& dir) {
    std::random_device rd;
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/DKPROBE-" + std::to_string(rd()) + ".TMP";
    // O_EXCL with a random number in the name means an existing file is never reused; a name clash
    // gives NoProbe.
    const int a = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (a < 0) return Probe::NoProbe;
    const int b = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    Probe p = Probe::NoProbe;
    if (b >= 0) {
        if (!lockByte(a, F_WRLCK)) p = Probe::Refused;
        else p = lockByte(b, F_WRLCK) ? Probe::Ignored : Probe::Seen;
        ::close(b);
    }
    ::close(a);
    ::unlink(path.c_str());
    // Closing both descriptors drops the locks, and the file is unlinked before the result is
    // returned, whatever the outcome.
    return p;
}

struct Mount {
    std::string point, type, options;  // the mount's and the file system's, comma-joined
};

// The mount holding dir, from /proc/self/mountinfo (the longest mount point
// that is a prefix of its real path).
Mount mountOf(const std::string& dir) {
    char real[PATH_MAX];
    // When realpath fails, an empty Mount is returned, and its empty type draws no option
    // warnings.
    if (!::realpath(dir.empty() ? "." : dir.c_str(), real)) return {};
    const std::string path = real;
    std::ifstream in("/proc/self/mountinfo");
    Mount best;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string id, parent, devno, root, point, opts, word;
        // The mountinfo fields are: id, parent id, device, root, mount point and per-mount
        // options; optional fields run up to a lone "-", then come the file system type, the
        // source and the superblock options.
        f >> id >> parent >> devno >> root >> point >> opts;
        while (f >> word && word != "-") {
        }
        std::string type, source, superOpts;
        f >> type >> source >> superOpts;
        // Point "/" holds every path; any other point must equal the path or end at a '/' in it.
        // For /srv/data, /srv matches but /srv/d does not.
        const bool under = path == point || point == "/" ||
                           (path.rfind(point, 0) == 0 && path.size() > point.size() && path[point.size()] == '/');
        // Using >= lets a later line with an equally long point replace an earlier one.
        if (under && point.size() >= best.point.size()) best = {point, type, opts + "," + superOpts};
    }
    return best;
}

}  // namespace

std::vector<std::string> mountOptionWarnings(const std::string& type, const std::string& options) {
    // Commas on both ends make each option a whole item: in ",rw,nolock," the text ",nolock," is
    // found, but an option that only begins with nolock is not.
    const std::string all = "," + options + ",";
    const auto has = [&](const std::string& o) { return all.find("," + o + ",") != std::string::npos; };
    std::vector<std::string> out;
    const bool smb = type == "cifs" || type == "smb3";
    // The prefix covers both nfs and nfs4.
    if (type.rfind("nfs", 0) == 0 && (has("nolock") || has("local_lock=all") || has("local_lock=posix")))
        out.push_back("The data directory is on an NFS share mounted without network locks (nolock or "
                      "local_lock): stations on other machines do not see this one's record locks. Mount it "
                      "without those options (see the README).");
    if (smb && has("nobrl"))
        out.push_back("The data directory is on an SMB share mounted with nobrl: stations on other machines "
                      "do not see this one's record locks. Mount it without nobrl (see the README).");
    if (smb && has("cache=loose"))
        out.push_back("The data directory is on an SMB share mounted with cache=loose: a station may read "
                      "a stale copy of a record. Mount it with cache=strict or cache=none (see the README).");
    return out;
}

std::vector<std::string> shareWarnings(const std::string& dir) {
    std::vector<std::string> out;
    // NoProbe draws no warning, because a directory where no probe file can be made is not judged.
    switch (probeLocks(dir)) {
    case Probe::Ignored:
        out.push_back("Record locks do not work in the data directory: two stations could change the "
                      "same bill at once. Mount the share with locking enabled (see the README).");
        break;
    case Probe::Refused:
        out.push_back("The data directory's file system refuses record locks: stations sharing it "
                      "will find every record busy. Mount the share with locking enabled (see the README).");
        break;
    case Probe::Seen:
    case Probe::NoProbe: break;
    }
    const Mount m = mountOf(dir);
    for (std::string& w : mountOptionWarnings(m.type, m.options)) out.push_back(std::move(w));
    // The check reads only the name, so it still fires when everyShared is set.
    const FileSystemKind fs = fileSystemAt(dir);
    if (fs.name == "FAT" || fs.name == "exFAT" || fs.name == "NTFS")
        out.push_back("The data directory is on " + fs.name +
                      ", which may not keep a record change when the power fails. Use a Linux file system "
                      "for shared data.");
    return out;
}

}  // namespace dk
