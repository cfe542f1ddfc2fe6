/*
 * Wraps the working directory and the running program's location; failures come back as values (an
 * errno message, ".", the name unchanged, or nullopt) from chdir and the error_code overloads of
 * std::filesystem.
 */
#include "os/workdir.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dk {

std::string enterDirectory(const std::string& dir) {
    if (::chdir(dir.c_str()) == 0) return {};
    return dir + ": " + std::strerror(errno);
}

std::string currentDirectory() {
    std::error_code ec;
    const auto p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

std::string absolutePath(const std::string& name) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

std::optional<std::string> programDirectory() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable; where it cannot be read, the
    // directory is unknown.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path().string();
}

}  // namespace dk
