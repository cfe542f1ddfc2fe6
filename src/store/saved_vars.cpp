#include "store/saved_vars.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "store/shared_vars.h"

namespace dk {

namespace {

constexpr std::size_t kHeader = 32;
constexpr unsigned char kChar = 0xC3, kNum = 0xCE, kDate = 0xC4, kLogical = 0xCC;
constexpr unsigned char kNone = 0x00;  // a variable with no value: loads back as one

void putDouble(std::string& out, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out += char((bits >> (8 * i)) & 0xFF);
}

double getDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}

bool nameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string sysError() { return std::strerror(errno); }

}  // namespace

std::string encodeSavedVars(const std::vector<SavedVar>& vars) {
    std::string out;
    for (const SavedVar& var : vars) {
        const std::string name = upper(var.name);
        if (name.empty() || name.size() > 10)
            throw std::invalid_argument("variable name \"" + var.name + "\" cannot be saved");
        std::string h(kHeader, '\0');
        std::memcpy(h.data(), name.data(), name.size());
        std::string value;
        const Value& v = var.value;
        if (v.isText()) {
            const std::string& t = std::get<std::string>(v.v);
            if (t.size() + 1 > 0xFFFF) throw std::invalid_argument(name + ": text too long to save");
            h[11] = char(kChar);
            h[16] = char((t.size() + 1) & 0xFF);
            h[17] = char((t.size() + 1) >> 8);
            value = t;
            value += '\0';
        } else if (v.isNum()) {
            // Whole numbers keep no decimals; money keeps two.
            h[11] = char(kNum);
            h[16] = 10;
            h[17] = v.cents() % 100 == 0 ? 0 : 2;
            putDouble(value, double(v.cents()) / 100.0);
        } else if (v.isDate()) {
            h[11] = char(kDate);
            h[16] = 1;
            putDouble(value, double(v.date().jdn()));
        } else if (v.isBool()) {
            h[11] = char(kLogical);
            h[16] = 1;
            value += char(v.logical() ? 1 : 0);
        } else {
            h[11] = char(kNone);
        }
        out += h;
        out += value;
    }
    out += char(26);
    return out;
}

std::vector<SavedVar> decodeSavedVars(const std::string& bytes) {
    std::vector<SavedVar> vars;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (size - pos >= kHeader) {
        const unsigned char* h = b + pos;
        std::size_t n = 0;
        while (n < 11 && h[n] != 0) ++n;
        if (n == 0 || n > 10)
            throw std::runtime_error("no variable name at byte " + std::to_string(pos));
        for (std::size_t i = 0; i < n; ++i)
            if (!nameChar(h[i]))
                throw std::runtime_error("no variable name at byte " + std::to_string(pos));
        SavedVar var;
        var.name = upper(std::string(reinterpret_cast<const char*>(h), n));
        const unsigned char type = h[11] & 0x7F;
        pos += kHeader;
        auto need = [&](std::size_t len) {
            if (size - pos < len)
                throw std::runtime_error("the value of " + var.name + " runs past the end of the file");
        };
        switch (type) {
        case 'C': {
            const std::size_t len = std::size_t(h[16]) | std::size_t(h[17]) << 8;
            if (len == 0) throw std::runtime_error("the text of " + var.name + " has no length");
            need(len);
            var.value = Value(std::string(bytes, pos, len - 1));
            pos += len;
            break;
        }
        case 'N': {
            need(8);
            const double d = getDouble(b + pos);
            if (!std::isfinite(d) || std::fabs(d) > 9e15)
                throw std::runtime_error("the number " + var.name + " is out of range");
            var.value = Value::num(std::llround(d * 100.0));
            pos += 8;
            break;
        }
        case 'D': {
            need(8);
            const double d = getDouble(b + pos);
            if (!std::isfinite(d) || d < 0 || d > 1e8)
                throw std::runtime_error("the date " + var.name + " is out of range");
            var.value = Value(Date::fromJdn(std::int32_t(std::llround(d))));
            pos += 8;
            break;
        }
        case 'L':
            need(1);
            var.value = Value(b[pos] != 0);
            pos += 1;
            break;
        default:
            break;  // no value, and no value bytes
        }
        vars.push_back(std::move(var));
    }
    return vars;
}

bool saveVars(const std::string& file, const std::string& prefix) {
    std::vector<SavedVar> list;
    for (auto& [name, value] : vars().withPrefix(prefix)) list.push_back({name, value});
    std::string bytes;
    try {
        bytes = encodeSavedVars(list);
    } catch (const std::exception&) {
        return false;
    }
    const std::string tmp = file + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += std::size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

void loadVars(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(file + ": cannot be read (" + sysError() + ")");
    std::string bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = sysError();
            ::close(fd);
            throw std::runtime_error(file + ": cannot be read (" + why + ")");
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    std::vector<SavedVar> loaded;
    try {
        loaded = decodeSavedVars(bytes);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file + ": damaged (" + e.what() + ")");
    }
    for (auto& var : loaded) vars().set(var.name, std::move(var.value));
}

}  // namespace dk
