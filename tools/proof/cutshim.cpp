// Preloaded into a station by the power-cut campaign (proof.py powercut):
// counts the calls that change files (pwrite64, fdatasync, fsync, rename,
// unlink) and stops the process with SIGKILL just before the N-th call of
// one kind, so the call is never made.
//
//   DK_CUT=fdatasync:7      stop before the 7th fdatasync (kind:0 never stops)
//   DK_CUT_COUNTS=FILE      at a normal exit, the counts go to FILE
//
// Only calls the station makes through the C library are seen; the
// program's own code makes all its file changes that way.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kPwrite, kFdatasync, kFsync, kRename, kUnlink, kKinds };
const char* const kNames[kKinds] = {"pwrite64", "fdatasync", "fsync", "rename", "unlink"};

long counts[kKinds];
int cutKind = -1;
long cutAt = 0;

__attribute__((constructor)) void readCut() {
    const char* cut = std::getenv("DK_CUT");
    if (!cut) return;
    const char* colon = std::strchr(cut, ':');
    if (!colon) return;
    for (int k = 0; k < kKinds; ++k)
        if (std::strlen(kNames[k]) == std::size_t(colon - cut) && std::strncmp(cut, kNames[k], std::size_t(colon - cut)) == 0)
            cutKind = k;
    cutAt = std::atol(colon + 1);
}

__attribute__((destructor)) void writeCounts() {
    const char* path = std::getenv("DK_CUT_COUNTS");
    if (!path) return;
    if (FILE* f = std::fopen(path, "w")) {
        for (int k = 0; k < kKinds; ++k) std::fprintf(f, "%s=%ld\n", kNames[k], counts[k]);
        std::fclose(f);
    }
}

void before(Kind k) {
    if (++counts[k] == cutAt && k == cutKind) ::kill(::getpid(), SIGKILL);
}

template <class Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    static auto fn = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    before(kPwrite);
    return fn(fd, buf, n, off);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static auto fn = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    before(kPwrite);
    return fn(fd, buf, n, off);
}

int fdatasync(int fd) {
    static auto fn = real<int (*)(int)>("fdatasync");
    before(kFdatasync);
    return fn(fd);
}

int fsync(int fd) {
    static auto fn = real<int (*)(int)>("fsync");
    before(kFsync);
    return fn(fd);
}

int rename(const char* from, const char* to) {
    static auto fn = real<int (*)(const char*, const char*)>("rename");
    before(kRename);
    return fn(from, to);
}

int unlink(const char* path) {
    static auto fn = real<int (*)(const char*)>("unlink");
    before(kUnlink);
    return fn(path);
}

}  // extern "C"
