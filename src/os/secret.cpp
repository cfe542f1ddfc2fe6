#include "os/secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dk {

namespace {

// Bytes up to the first line end (or the end); a CR before it goes too.
std::string firstLine(const std::string& s) {
    std::string line = s.substr(0, s.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string readAll(int fd) {
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
        if (out.size() > 4096) break;  // a password file is one short line
    }
    return out;
}

// Why an opened password file is refused; empty when it is sound.
std::string fileRefusal(int fd, const std::string& file) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return file + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return file + " is not a plain file";
    if (st.st_uid != ::geteuid()) return file + " is not owned by you";
    if (st.st_mode & 077) return file + " may be read by others: chmod 600 " + file;
    return {};
}

// Reads one line from fd, the terminal's echo off while it is typed.
std::string readLineUnseen(int fd) {
    termios saved{};
    const bool isTerm = ::tcgetattr(fd, &saved) == 0;
    if (isTerm) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL | ICANON;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    if (isTerm) ::tcsetattr(fd, TCSAFLUSH, &saved);
    return line;
}

}  // namespace

Secret readSecretFile(const std::string& file) {
    // O_NOFOLLOW: a link is refused rather than followed; the checks are made
    // on the file opened, so it cannot be swapped between check and read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return {std::nullopt, file + " is a symbolic link", false};
        return {std::nullopt, file + ": " + std::strerror(errno), false};
    }
    Secret s;
    s.problem = fileRefusal(fd, file);
    if (s.problem.empty()) s.value = firstLine(readAll(fd));
    ::close(fd);
    return s;
}

Secret askSecretOnTerminal(const std::string& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, "no terminal to ask the password on", true};
    (void)!::write(fd, prompt.data(), prompt.size());
    Secret s;
    s.value = readLineUnseen(fd);
    ::close(fd);
    return s;
}

}  // namespace dk
