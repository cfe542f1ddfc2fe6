/*
 * Replaces a file through a temporary beside it. The constructor creates the temporary
 * exclusively, without following links, under a random suffix, with the target's mode and, where
 * allowed, its owner. write() fills it at given offsets, and commit() flushes it, renames it over
 * the target and flushes the directory. The destructor closes the descriptor and unlinks the
 * temporary unless commit succeeded. replaceFile runs that sequence and turns any ReplaceError
 * into false.
 */
#include "os/replace_file.h"

#include "os/crash_points.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dk {

namespace {

std::string why() { return std::strerror(errno); }

// Sixteen hex digits from the kernel's generator: no other station or
// process can guess the name before it exists.
std::string randomSuffix() {
    unsigned char b[8];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so it loops until all eight are filled.
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReplaceError(std::string("no random numbers for a file name (") + why() + ")");
        got += std::size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    // Each byte gives two digits, high nibble first: 0x3a becomes "3a".
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncDirectory(const std::string& path) {
    const int d = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;  // the rename stands; only its durability is less sure
    ::fsync(d);
    ::close(d);
}

}  // namespace

FileReplacement::FileReplacement(std::string path, std::optional<mode_t> mode) : path_(std::move(path)) {
    struct stat old {};
    const bool replacing = ::stat(path_.c_str(), &old) == 0;
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    if (!mode && replacing) mode = old.st_mode & 07777;
    // Created with the mode it ends with, never wider for a moment.
    const mode_t createMode = mode ? *mode & 0666 : 0666;
    constexpr int kAttempts = 16;
    for (int i = 0; i < kAttempts && fd_ < 0; ++i) {
        tmp_ = path_ + ".dk" + randomSuffix();
        fd_ = ::open(tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        // Only a name collision (EEXIST) tries a fresh suffix; any other error stops at once.
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw ReplaceError(path_ + ": cannot be written (" + why() + ")");
    if (replacing) (void)!::fchown(fd_, old.st_uid, old.st_gid);  // allowed only to root; harmless otherwise
    // The umask may have narrowed it: the file it replaces is shared as it was.
    if (mode && ::fchmod(fd_, *mode) != 0) {
        const std::string e = why();
        ::close(fd_);
        ::unlink(tmp_.c_str());
        fd_ = -1;
        throw ReplaceError(path_ + ": cannot be written (" + e + ")");
    }
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(tmp_.c_str());
}

void FileReplacement::write(const void* data, std::size_t n, off_t at) {
    crashPoint();
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd_, p, n, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw ReplaceError(path_ + ": write failed (" + why() + ")");
        p += put;
        n -= std::size_t(put);
        at += put;
    }
}

void FileReplacement::commit() {
    crashPoint();
    if (::fsync(fd_) != 0) throw ReplaceError(path_ + ": write failed (" + why() + ")");
    if (::rename(tmp_.c_str(), path_.c_str()) != 0)
        throw ReplaceError(path_ + ": cannot be replaced (" + why() + ")");
    // Set only after rename succeeds, so a failed commit leaves the destructor to unlink the
    // temporary.
    committed_ = true;
    syncDirectory(path_);
}

int FileReplacement::release() {
    const int fd = fd_;
    // Clearing fd_ keeps the destructor from closing the descriptor the caller now owns.
    fd_ = -1;
    return fd;
}

bool replaceFile(const std::string& path, const std::string& data, std::optional<mode_t> mode) {
    try {
        FileReplacement f(path, mode);
        f.write(data.data(), data.size(), 0);
        f.commit();
        return true;
    } catch (const ReplaceError&) {
        return false;
    }
}

}  // namespace dk
