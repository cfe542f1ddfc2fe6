// A fresh temporary directory that is the working directory for the life of
// the object, and an environment variable set for the life of another.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace dk::test {

// Makes a unique directory under /tmp and makes it the working directory. The destructor returns
// to the previous directory before removing the temporary one, and it ignores removal errors
// through the error_code.
class TempCwd {
public:
    TempCwd() {
        // mkdtemp fills in the X's in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/dk-platform-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~TempCwd() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

private:
    std::string dir_;
    std::filesystem::path old_;
};

// Saves a variable's previous value or its absence. The destructor restores that value, or unsets
// the variable if it was unset before.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* v = getenv(name)) old_ = v;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void spit(const std::string& path, const std::string& data) {
    // Parent directories are created first, so nested test paths can be written in one call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace dk::test
