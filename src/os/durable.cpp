/*
 * Wraps fdatasync and fsync so every sync, a directory's included, raises one atomic counter and
 * is first shown to an optional observer.
 */
#include "os/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace dk {

namespace {
std::atomic<std::uint64_t> syncs{0};
std::function<void(int)>& observer() {
    static std::function<void(int)> fn;
    return fn;
}
void counted(int fd) {
    ++syncs;
    if (observer()) observer()(fd);
}
}  // namespace

bool syncData(int fd) {
    counted(fd);
    // The count rises even when the sync then fails.
    return ::fdatasync(fd) == 0;
}

bool syncFile(int fd) {
    counted(fd);
    return ::fsync(fd) == 0;
}

bool syncDirectory(const std::string& dir) {
    // An empty name opens the current directory; O_DIRECTORY makes anything else fail the open.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    ::close(fd);
    return ok;
}

std::uint64_t syncCount() { return syncs.load(); }

void observeSyncs(std::function<void(int fd)> fn) { observer() = std::move(fn); }

}  // namespace dk
