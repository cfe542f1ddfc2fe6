#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "os/replace_file.h"

namespace dk {

namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The entry of dir whose name equals name ignoring case; the exact name wins,
// then the first in name order so the choice does not depend on the disk.
std::optional<std::string> findNoCase(const std::string& dir, const std::string& name) {
    const std::string path = joinPath(dir.empty() ? "." : dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && (!best || *best > e->d_name))
            best = std::string(e->d_name);
    }
    ::closedir(d);
    return best;
}

// Base directory and components: each component is matched ignoring case;
// from the first one that does not exist on, names stay as typed.
std::string resolve(std::string out, const std::vector<std::string>& parts) {
    bool searching = true;
    for (const std::string& p : parts) {
        std::string name = p;
        if (searching && p != "." && p != "..") {
            if (auto found = findNoCase(out, p))
                name = *found;
            else
                searching = false;
        }
        out = joinPath(out, name);
    }
    return out;
}

// A DOS path never climbs above its drive's root: ".." there stays there.
std::vector<std::string> withinRoot(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    for (const std::string& p : parts) {
        if (p == ".") continue;
        if (p == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

bool wildMatch(const char* pat, const char* name) {
    // Iterative glob with backtracking on the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '?' ||
            (*pat && *pat != '*' &&
             std::toupper(static_cast<unsigned char>(*pat)) == std::toupper(static_cast<unsigned char>(*name)))) {
            ++pat;
            ++name;
        } else if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == '\0';
}

bool dosMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*") return true;  // every name, with or without extension
    // "NAME.*" also takes NAME without an extension, as DOS does.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        wildMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str()))
        return true;
    return wildMatch(pattern.c_str(), name.c_str());
}

// Writes data to a temporary file beside path and renames it over path.
bool writeAllAt(int fd, std::string_view rest) {
    off_t at = 0;
    while (!rest.empty()) {
        ssize_t n = ::pwrite(fd, rest.data(), rest.size(), at);
        if (n < 0) {
            if (errno != EINTR) return false;
            continue;
        }
        rest.remove_prefix(std::size_t(n));
        at += n;
    }
    return true;
}

bool writeAtomic(const std::string& path, const std::string& data, mode_t mode) {
    return replaceFile(path, data, mode);
}

mode_t modeFor(const std::string& path, mode_t fallback) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    return fallback;
}

// A file with other hard links is rewritten where it is, so that every name
// keeps seeing one file. Room for the new text is taken first, so a full
// disk fails before a byte of the old text is overwritten.
bool writeInPlace(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && off_t(data.size()) > st.st_size) {
        const int rc = ::fallocate(fd, 0, 0, off_t(data.size()));
        if (rc != 0 && errno != EOPNOTSUPP) ok = false;  // a file system without it: write as it comes
    }
    ok = ok && writeAllAt(fd, data) && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The file a name stands for: the end of a chain of symbolic links (a link
// to a file not there yet names that file), otherwise the name itself.
std::string linkTarget(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[4096];
        const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
        if (n < 0 || std::size_t(n) >= sizeof buf) return at;
        std::string to(buf, std::size_t(n));
        if (to[0] != '/') {
            const auto slash = at.find_last_of('/');
            if (slash != std::string::npos) to = at.substr(0, slash + 1) + to;
        }
        at = to;
    }
    return at;
}

}  // namespace

std::optional<std::string> hostPath(const std::string& dosName) {
    std::string name = dosName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string base;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
        const std::string var = std::string("DUEKEEP_DRIVE_") + letter;
        const char* root = std::getenv(var.c_str());
        if (root == nullptr || *root == '\0') return std::nullopt;
        base = root;
        name.erase(0, 2);  // the rest counts from the drive's root
        return resolve(base, withinRoot(splitComponents(name)));
    } else if (!name.empty() && name[0] == '/') {
        base = "/";
    }
    if (name.empty() && base.empty()) return std::string();
    return resolve(base, splitComponents(name));
}

bool fileExists(const std::string& name) {
    auto p = hostPath(name);
    struct stat st {};
    return p && !p->empty() && ::stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> readFile(const std::string& name) {
    auto p = hostPath(name);
    if (!p || p->empty()) return std::nullopt;
    // Without waiting for a writer: a FIFO or a device is refused below.
    int fd = ::open(p->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;  // only plain files are read (no FIFO, no /dev/zero)
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;  // a directory, or a read error
        }
        if (n == 0) break;
        data.append(buf, std::size_t(n));
    }
    ::close(fd);
    return data;
}

bool writeFile(const std::string& name, const std::string& data) {
    auto p = hostPath(name);
    if (!p || p->empty()) return false;
    const std::string target = linkTarget(*p);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return writeInPlace(target, data);
    return writeAtomic(target, data, modeFor(target, 0644));
}

bool fileWritable(const std::string& name) {
    const auto p = hostPath(name);
    return p && ::faccessat(AT_FDCWD, p->c_str(), W_OK, AT_EACCESS) == 0;
}

bool writeFresh(const std::string& name, const std::string& data) {
    auto p = hostPath(name);
    if (!p || p->empty()) return false;
    struct stat st {};
    const bool plain = ::lstat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return writeAtomic(*p, data, plain ? st.st_mode & 07777 : 0600);
}

bool copyFile(const std::string& from, const std::string& to) {
    auto src = hostPath(from);
    auto dst = hostPath(to);
    if (!src || !dst || dst->empty()) return false;
    auto data = readFile(from);
    if (!data) return false;
    return writeAtomic(*dst, *data, modeFor(*src, 0644));  // a copied program stays runnable
}

bool eraseFile(const std::string& name) {
    auto p = hostPath(name);
    return p && !p->empty() && ::unlink(p->c_str()) == 0;
}

bool makeDir(const std::string& name) {
    auto p = hostPath(name);
    return p && !p->empty() && ::mkdir(p->c_str(), 0777) == 0;
}

std::vector<std::string> listDir(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> out;
    auto p = hostPath(dir);
    if (!p) return out;
    const std::string host = p->empty() ? "." : *p;
    DIR* d = ::opendir(host.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!dosMatch(pattern, n)) continue;
        struct stat st {};
        if (::stat(joinPath(host, n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(n);
    }
    ::closedir(d);
    return out;
}

}  // namespace dk
