#include "store/saved_vars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "os/replace_file.h"

namespace dk {

namespace {

constexpr std::size_t kHeader = 32;
constexpr std::size_t kMaxFile = std::size_t(1) << 24;  // saved variables are a few hundred bytes
constexpr unsigned char kChar = 0xC3, kNum = 0xCE, kDate = 0xC4, kLogical = 0xCC;
constexpr unsigned char kNone = 0x00;  // a variable with no value: loads back as one
// Numbers are kept in whole cents; up to this size a double written back as
// cents / 100 reads back as the same cents.
constexpr double kLargestNumber = 1e13;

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
            // A loaded number keeps its layout; otherwise whole numbers keep
            // no decimals and money keeps two.
            h[11] = char(kNum);
            const bool kept = var.width > 0 && var.width <= 255 && var.decimals >= 0 && var.decimals <= 255;
            h[16] = char(kept ? var.width : 10);
            h[17] = char(kept ? var.decimals : v.cents() % 100 == 0 ? 0 : 2);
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

namespace {

// One record's value at pos (just after its header); nullopt when the value
// runs past the end. Sets why for a value that is not one.
std::optional<std::size_t> readValue(const std::string& bytes, std::size_t pos, const unsigned char* h,
                                     SavedVar& var, std::string& why) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t rest = bytes.size() - pos;
    switch (h[11] & 0x7F) {
    case 'C': {
        const std::size_t len = std::size_t(h[16]) | std::size_t(h[17]) << 8;
        if (rest < len) return std::nullopt;
        if (len == 0) why = "the text of " + var.name + " has no length";
        var.value = Value(len == 0 ? std::string() : std::string(bytes, pos, len - 1));
        return len;
    }
    case 'N': {
        if (rest < 8) return std::nullopt;
        const double d = getDouble(b + pos);
        if (std::isfinite(d) && std::fabs(d) <= kLargestNumber) {
            var.value = Value::num(std::llround(d * 100.0));
            var.width = h[16];
            var.decimals = h[17];
        } else {
            why = "the number " + var.name + " is out of range";
        }
        return 8;
    }
    case 'D': {
        if (rest < 8) return std::nullopt;
        const double d = getDouble(b + pos);
        if (std::isfinite(d) && (d == 0 || (d >= Date::kFirstJdn && d <= Date::kLastJdn)))
            var.value = Value(Date::fromJdn(std::int32_t(std::llround(d))));
        else
            why = "the date " + var.name + " is out of range";
        return 8;
    }
    case 'L':
        if (rest < 1) return std::nullopt;
        var.value = Value(b[pos] != 0);
        return 1;
    default:
        return 0;  // no value, and no value bytes
    }
}

// The name of the header at h; empty when it is not a name.
std::string nameOf(const unsigned char* h) {
    std::size_t n = 0;
    while (n < 11 && h[n] != 0) ++n;
    if (n == 0 || n > 10) return {};
    for (std::size_t i = 0; i < n; ++i)
        if (!nameChar(h[i])) return {};
    return upper(std::string(reinterpret_cast<const char*>(h), n));
}

}  // namespace

SavedVarsRead readSavedVars(const std::string& bytes) {
    SavedVarsRead out;
    auto note = [&](const std::string& why) {
        if (out.damage.empty()) out.damage = why;
    };
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (bytes.size() - pos >= kHeader) {
        const unsigned char* h = b + pos;
        SavedVar var;
        var.name = nameOf(h);
        const std::size_t at = pos;
        pos += kHeader;
        std::string why;
        const std::optional<std::size_t> len = readValue(bytes, pos, h, var, why);
        if (!len) {
            note("the value of " + (var.name.empty() ? "the record at byte " + std::to_string(at) : var.name) +
                 " runs past the end of the file");
            return out;
        }
        pos += *len;
        if (!why.empty()) note(why);
        if (var.name.empty()) {
            note("no variable name at byte " + std::to_string(at));
            continue;
        }
        out.vars.push_back(std::move(var));
    }
    return out;
}

std::vector<SavedVar> decodeSavedVars(const std::string& bytes) {
    SavedVarsRead r = readSavedVars(bytes);
    if (!r.damage.empty()) throw std::runtime_error(r.damage);
    return std::move(r.vars);
}

namespace {

// The name's file went between our open and our read (ESTALE), or between
// the lookup of the name and the open (ENOENT): a new one may be there.
struct Replaced {
    std::string why;
};
std::string readOnce(const std::string& file);

// The file under its name now. Another machine may rename a new file over
// it between our open and our read: over a share the old one then answers
// ESTALE or ENOENT, and the name, opened again, gives the new one.
std::string readWhole(const std::string& file) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            return readOnce(file);
        } catch (const Replaced& r) {
            if (attempt == kAttempts) throw std::runtime_error(file + ": cannot be read (" + r.why + ")");
        }
    }
}

std::string readOnce(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && (errno == ESTALE || errno == ENOENT)) throw Replaced{sysError()};
    if (fd < 0) throw std::runtime_error(file + ": cannot be read (" + sysError() + ")");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Replaced between the open and now, over a share: open it again.
        const bool stale = errno == ESTALE || errno == ENOENT;
        const std::string why = sysError();
        ::close(fd);
        if (stale) throw Replaced{why};
        throw std::runtime_error(file + ": cannot be read (" + why + ")");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(file + ": cannot be read (not a plain file)");
    }
    std::string bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const bool stale = errno == ESTALE || errno == ENOENT;
            const std::string why = sysError();
            ::close(fd);
            if (stale) throw Replaced{why};
            throw std::runtime_error(file + ": cannot be read (" + why + ")");
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
        if (bytes.size() > kMaxFile) {
            ::close(fd);
            throw std::runtime_error(file + ": cannot be read (far too long for a saved-variables file)");
        }
    }
    ::close(fd);
    return bytes;
}

// The names of the settings file, in the order they are written.
constexpr const char* kDays = "MVEDAYS";
constexpr const char* kOwner = "MVEOWNER";
constexpr const char* kCheckIn = "MVECHECKIN";
constexpr const char* kCheckBalance = "MVECHKBAL";
// The password file's one name.
constexpr const char* kPassword = "MCOMPPASS";

std::optional<SavedNumber> numberOf(const SavedVar& var) {
    if (!var.value.isNum()) return std::nullopt;
    return SavedNumber{var.value.cents(), {var.width, var.decimals}};
}

std::optional<std::string> textOf(const SavedVar& var) {
    if (!var.value.isText()) return std::nullopt;
    return var.value.text();
}

SavedVar numberVar(const char* name, const SavedNumber& n) {
    return {name, Value::num(n.cents), n.layout.width, n.layout.decimals};
}

}  // namespace

Settings loadSettings(const std::string& file) {
    Settings s;
    for (const SavedVar& var : readSavedVars(readWhole(file)).vars) {
        if (var.name == kDays) s.warnDays = numberOf(var);
        else if (var.name == kOwner) s.owner = textOf(var);
        else if (var.name == kCheckIn) s.checkIn = numberOf(var);
        else if (var.name == kCheckBalance) s.checkBalance = numberOf(var);
        else throw std::runtime_error(file + ": " + var.name + " is not a setting");
    }
    return s;
}

bool saveSettings(const std::string& file, const Settings& s) {
    std::vector<SavedVar> list;
    if (s.checkIn) list.push_back(numberVar(kCheckIn, *s.checkIn));
    if (s.checkBalance) list.push_back(numberVar(kCheckBalance, *s.checkBalance));
    if (s.warnDays) list.push_back(numberVar(kDays, *s.warnDays));
    if (s.owner) list.push_back({kOwner, Value(*s.owner)});
    std::string bytes;
    try {
        bytes = encodeSavedVars(list);
    } catch (const std::exception&) {
        return false;
    }
    return replaceFile(file, bytes);
}

std::string loadPassword(const std::string& file) {
    const SavedVarsRead r = readSavedVars(readWhole(file));
    if (!r.damage.empty()) throw std::runtime_error(file + ": damaged (" + r.damage + ")");
    std::string stored;
    for (const SavedVar& var : r.vars) {
        if (var.name != kPassword) throw std::runtime_error(file + ": " + var.name + " is not the password");
        stored = var.value.text();
    }
    return stored;
}

bool savePassword(const std::string& file, const std::string& stored) {
    std::string bytes;
    try {
        bytes = encodeSavedVars({{kPassword, Value(stored)}});
    } catch (const std::exception&) {
        return false;
    }
    return replaceFile(file, bytes);
}

}  // namespace dk
