// A fresh directory under /tmp made the working directory of a test, empty
// or filled from the ready-to-run directory of this build.
#pragma once
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "store/tables.h"

#ifndef DK_BINARY_DIR
#error "DK_BINARY_DIR names the build directory holding dist/"
#endif

namespace dk::testsupport {

namespace fs = std::filesystem;

// What the directory starts with.
enum class Start {
    Empty,
    DistData,  // the ready-to-run directory's files, the program left out
    Dist,      // the whole ready-to-run directory, the program included
};

// A whole file's bytes; empty when it cannot be read.
inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes bytes as the whole file, making its folder first.
inline void spit(const fs::path& p, const std::string& bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline fs::path distDir() { return fs::path(DK_BINARY_DIR) / "dist"; }

// Where test directories go: the memory file system when the tests may write
// there and run programs from it, since the engine syncs each change and a
// sync on a busy disk costs milliseconds; /tmp otherwise. Both are local file
// systems to the engine, and a test that counts syncs counts the calls.
inline const fs::path& testRoot() {
    static const fs::path root = [] {
        struct statvfs s {};
        const bool memory = statvfs("/dev/shm", &s) == 0 && !(s.f_flag & (ST_RDONLY | ST_NOEXEC)) &&
                            access("/dev/shm", W_OK | X_OK) == 0;
        return fs::path(memory ? "/dev/shm" : "/tmp");
    }();
    return root;
}

// A new directory under testRoot() for one test.
inline fs::path makeTestDir() {
    std::string tmpl = (testRoot() / "dk_test_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + testRoot().string());
    return tmpl;
}

// Current for the life of the object. On the way out every work area is
// closed, the old working directory restored and the directory removed.
class TempDir {
public:
    explicit TempDir(Start start = Start::Empty) {
        old_ = fs::current_path();
        path_ = makeTestDir();
        if (start == Start::Dist)
            fs::copy(distDir(), path_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (start == Start::DistData)
            for (const auto& e : fs::directory_iterator(distDir()))
                if (e.is_regular_file() && e.path().filename() != "duekeep")
                    fs::copy_file(e.path(), path_ / e.path().filename());
        fs::current_path(path_);
    }
    ~TempDir() {
        db().closeAll();
        std::error_code ec;
        fs::current_path(old_, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // A name inside the directory, as a host path string.
    std::string file(const std::string& rel) const { return (path_ / rel).string(); }

private:
    fs::path old_, path_;
};

}  // namespace dk::testsupport
