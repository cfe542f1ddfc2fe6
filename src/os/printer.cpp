#include "os/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/cp437.h"

extern char** environ;

namespace dk {

namespace {

// Longest wait for the spooler's answer before the printer counts as not ready.
constexpr int kSpoolerWaitMs = 3000;

bool utf8Asked() {
    const char* e = std::getenv("DUEKEEP_PRINTER_ENCODING");
    if (e == nullptr) return false;
    std::string v;
    for (const char* p = e; *p; ++p)
        if (*p != '-' && *p != '_') v += char(std::toupper(static_cast<unsigned char>(*p)));
    return v == "UTF8";
}

std::optional<std::string> printerPath() {
    const char* p = std::getenv("DUEKEEP_PRINTER");
    if (p == nullptr || *p == '\0') return std::nullopt;
    return std::string(p);
}

bool writeAllFd(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// The environment with messages in the C locale, so lpstat's answers read
// the same whatever language the user has set.
std::vector<std::string> plainLocaleEnv() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("LC_ALL=") && !v.starts_with("LANGUAGE=")) env.emplace_back(v);
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

// Runs a program (looked up in PATH, no shell) with input on its stdin and
// its output collected; stderr is dropped. nullopt when it could not run,
// did not finish in time or failed.
std::optional<std::string> run(const std::vector<std::string>& argv, std::string_view input = {},
                               bool plainLocale = false) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    std::vector<char*> envp;
    if (plainLocale) {
        envText = plainLocaleEnv();
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), plainLocale ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return std::nullopt;
    }
    // A dead reader must not kill us with SIGPIPE while we feed it.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &old);
    bool ok = writeAllFd(in[1], input);
    sigaction(SIGPIPE, &old, nullptr);
    ::close(in[1]);

    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSpoolerWaitMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timedOut = r == 0;
            break;
        }
        char buf[512];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

// The spooler's default destination when it accepts jobs and is not stopped
// (a stopped queue would hold the job instead of printing it).
std::optional<std::string> spoolerDestination() {
    auto d = run({"lpstat", "-d"}, {}, true);
    if (!d) return std::nullopt;
    const std::string key = "system default destination:";
    auto at = d->find(key);
    if (at == std::string::npos) return std::nullopt;
    std::string name = d->substr(at + key.size());
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(std::min(name.size(), name.find_first_of(" \t\r\n")));
    if (name.empty()) return std::nullopt;
    auto a = run({"lpstat", "-a", name}, {}, true);
    if (!a) return std::nullopt;
    if (a->find(name + " accepting") == std::string::npos) return std::nullopt;
    auto p = run({"lpstat", "-p", name}, {}, true);
    if (!p) return std::nullopt;
    if (p->find("printer " + name + " disabled") != std::string::npos) return std::nullopt;
    return name;
}

// A file or device can take output when it opens for appending; a file not
// there yet, when its directory is writable (the test creates nothing).
bool pathReady(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    if (errno != ENOENT) return false;
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// For the spooler: code page 437 letters and lines as UTF-8; the control
// bytes of the stream (CR, LF, FF) stay as they are.
std::string spoolerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x80)
            out.push_back(c);
        else
            out += cp437ToUtf8(std::string_view(&c, 1));
    }
    return out;
}

// Table text is anyone's: a control byte in it would reach the printer, or
// the terminal of whoever reads the file, as a command. Each shows as one
// '?', so the columns stay; the stream's own CR, LF and FF come from say()
// and eject() alone.
std::string printable(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

}  // namespace

Printer& Printer::instance() {
    static Printer p;
    return p;
}

bool Printer::ready() {
    if (auto path = printerPath()) return pathReady(*path);
    return spoolerDestination().has_value();
}

bool Printer::begin() {
    if (!ready()) return false;
    buf_.clear();
    row_ = col_ = 0;
    active_ = true;
    return true;
}

void Printer::say(int row, int col, std::string_view raw) {
    if (!active_) return;
    const std::string shown = printable(raw);
    std::string_view text = shown;
    row = std::max(row, 0);
    col = std::max(col, 0);
    if (row < row_) eject();
    const std::size_t end = text.find_last_not_of(' ');
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    const int leftmost = row == row_ ? col_ : 0;  // never back over what the line holds
    if (col + int(text.size()) > kPageWidth) col = std::max(kPageWidth - int(text.size()), std::min(col, leftmost));
    if (col + int(text.size()) > kPageWidth) text = text.substr(0, std::size_t(std::max(kPageWidth - col, 0)));
    while (row_ < row) {
        buf_ += "\r\n";
        ++row_;
        col_ = 0;
    }
    if (text.empty()) return;  // blanks only: nothing to print, no blanks sent to the right
    if (col < col_) {
        buf_ += '\r';
        col_ = 0;
    }
    if (col > col_) {
        buf_.append(std::size_t(col - col_), ' ');
        col_ = col;
    }
    buf_.append(text);
    col_ += int(text.size());
}

void Printer::eject() {
    if (!active_) return;
    buf_ += "\f\r";
    row_ = col_ = 0;
}

bool Printer::end() {
    if (!active_) return false;
    active_ = false;
    last_ = std::move(buf_);
    buf_.clear();
    row_ = col_ = 0;
    if (auto path = printerPath()) {
        int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool ok = writeAllFd(fd, utf8Asked() ? spoolerText(last_) : last_);
        if (::close(fd) != 0) ok = false;
        return ok;
    }
    auto dest = spoolerDestination();
    if (!dest) return false;
    return run({"lp", "-s", "-d", *dest, "-t", "DUEKEEP!"}, spoolerText(last_)).has_value();
}

}  // namespace dk
