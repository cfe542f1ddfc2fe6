// Pieces every fuzz target shares: a private scratch directory, whole-file
// reads and writes, and a check that stops the run with a message.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace dk::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// One directory a process, in memory when /dev/shm is there: several
// fuzzers run at once and every run writes files (the engine syncs them).
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
        std::string tmpl = base + "/duekeep-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) fail("no scratch directory", __FILE__, __LINE__);
        return tmpl;
    }();
    static const struct Remove {
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remove;
    return dir;
}

// The scratch directory emptied (a run may leave temporary files behind).
inline const std::string& emptyScratch() {
    const std::string& dir = scratchDir();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
    return dir;
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("scratch file cannot be written", __FILE__, __LINE__);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail("scratch file cannot be written", __FILE__, __LINE__);
        done += std::size_t(n);
    }
    ::close(fd);
}

inline std::string readFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dk::fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::dk::fuzz::fail(#cond, __FILE__, __LINE__))
