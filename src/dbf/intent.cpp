#include "dbf/intent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "core/cp437.h"
#include "dbf/internal.h"
#include "dbf/srt.h"
#include "os/share.h"

namespace dk::dbf {

namespace {

// Layout: magic, entry count, entries, FNV-1a checksum of all before it,
// then one byte set to 1 once the tag (below) has been changed for it.
// Entry: record number, append flag, table name, image, index file names.
// Names are kept without their directory: stations may reach the directory
// by different paths. Files of the first layout (no flag) are always whole.
constexpr char kMagic[8] = {'D', 'K', 'I', 'N', 'T', 0x1A, 0x02, 0x00};
constexpr char kFirstLayout = 0x01;
// The last byte: 0 written, 1 announced, 2 finished by its owner (on a share).
constexpr char kFinished = 0x02;
constexpr const char* kPrefix = "DK-";
constexpr const char* kFinal = ".JNL";
constexpr const char* kTemp = ".JNT";
// Holds a random value that every intent writer replaces after its file is
// named; see settleIntents.
constexpr const char* kTag = "DKINTENT.TAG";
// A live station's operation takes milliseconds; past this it is stuck.
// Lines on operations finished for other stations and on files refused;
// past kMaxLog bytes it becomes kOldLog (the one before is dropped).
constexpr const char* kLog = "DKINTENT.LOG";
constexpr const char* kOldLog = "DKINTENT.OLD";
constexpr off_t kMaxLog = 256 * 1024;
// A refused intent file keeps its name with this ending instead of kFinal.
constexpr const char* kSetAside = ".BAD";

// What the largest operation writes (a payment: four records) with room to
// spare. Anything beyond these is no station's: it is refused unread.
constexpr std::uint32_t kMaxWrites = 8;
constexpr std::uint32_t kMaxIndexes = 4;  // index files open on one table
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxImage = 65535;  // a dBASE record length is 16 bits
constexpr std::uint64_t kMaxFileBytes =
    sizeof kMagic + 4 + kMaxWrites * (4 + 1 + 4 + kMaxName + 4 + kMaxImage + 4 + kMaxIndexes * (4 + kMaxName)) + 4 + 1;

// This process's own intent files, in flight.
std::set<std::string>& ownFiles() {
    static std::set<std::string> s;
    return s;
}

// Per directory: the tag read just before the last listing that left no
// intent file of another station in it.
std::map<std::string, std::uint64_t>& cleanTags() {
    static std::map<std::string, std::uint64_t> m;
    return m;
}

std::uint32_t fnv(const std::string& b) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : b) h = (h ^ c) * 16777619u;
    return h;
}

void add32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}
void addText(std::string& b, const std::string& t) {
    add32(b, std::uint32_t(t.size()));
    b += t;
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string inDir(const std::string& dir, const std::string& name) {
    return dir.empty() || dir == "." ? name : dir + "/" + name;
}

std::string encode(const std::vector<IntentWrite>& writes) {
    std::string b(kMagic, sizeof kMagic);
    add32(b, std::uint32_t(writes.size()));
    for (const IntentWrite& w : writes) {
        add32(b, w.recno);
        b += char(w.append ? 1 : 0);
        addText(b, baseName(w.table));
        addText(b, w.image);
        add32(b, std::uint32_t(w.indexes.size()));
        for (const std::string& ix : w.indexes) addText(b, baseName(ix));
    }
    add32(b, fnv(b));
    b += char(0);  // not yet announced
    return b;
}

struct Reader {
    const std::string& b;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32() {
        if (at + 4 > b.size()) return ok = false, 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[at + std::size_t(i)])) << (8 * i);
        at += 4;
        return v;
    }
    std::string text() {
        const std::uint32_t n = u32();
        if (!ok || at + n > b.size()) return ok = false, std::string();
        std::string t = b.substr(at, n);
        at += n;
        return t;
    }
};

// A name as an intent file keeps it: one file of the directory itself, so
// no name leads out of it ("..", a slash, an absolute path) or is empty.
bool plainName(const std::string& n) {
    if (n.empty() || n.size() > kMaxName || n == "." || n == "..") return false;
    return std::none_of(n.begin(), n.end(), [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// What an intent file holds: the writes to finish; nothing to do when its
// writer died before it changed the tag (and so before it wrote any record);
// or why no station wrote it as it stands.
struct Decoded {
    enum class Kind { Writes, Unannounced, Finished, Refused } kind = Kind::Refused;
    std::vector<IntentWrite> writes;
    std::string why;
};

Decoded refusal(std::string why) { return {Decoded::Kind::Refused, {}, std::move(why)}; }

// One entry; false when a field is cut short or out of bounds.
bool readEntry(Reader& r, std::size_t end, const std::string& dir, IntentWrite& w, std::string& why) {
    w.recno = r.u32();
    if (r.at >= end) return false;
    const unsigned char flag = static_cast<unsigned char>(r.b[r.at++]);
    if (flag > 1) return why = "an append flag of " + std::to_string(flag), false;
    w.append = flag == 1;
    const std::string table = r.text();
    if (!r.ok) return false;
    if (!plainName(table)) return why = "a table named \"" + visibleText(table) + "\"", false;
    w.table = inDir(dir, table);
    w.image = r.text();
    if (!r.ok) return false;
    if (w.image.empty() || w.image.size() > kMaxImage) return why = "an image of " + std::to_string(w.image.size()) + " bytes", false;
    const std::uint32_t nix = r.u32();
    if (nix > kMaxIndexes) return why = std::to_string(nix) + " index files on one table", false;
    for (std::uint32_t k = 0; r.ok && k < nix; ++k) {
        const std::string ix = r.text();
        if (r.ok && !plainName(ix)) return why = "an index named \"" + visibleText(ix) + "\"", false;
        w.indexes.push_back(inDir(dir, ix));
    }
    return r.ok;
}

Decoded decode(const std::string& b, const std::string& dir) {
    if (b.size() < sizeof kMagic + 8 || std::memcmp(b.data(), kMagic, 6) != 0) return refusal("not an intent file");
    std::size_t end = b.size();
    const bool announcing = b[6] == kMagic[6];
    if (announcing) {
        --end;
    } else if (b[6] != kFirstLayout) {
        return refusal("an intent file of an unknown layout");
    }
    Reader tail{b, end - 4};
    if (tail.u32() != fnv(b.substr(0, end - 4))) return refusal("its checksum does not match");
    // Only a whole, synced file gets its name; one never announced was
    // given up before its first record write.
    if (announcing && b[end] == 0) return {Decoded::Kind::Unannounced, {}, {}};
    // Its owner finished it (a share may still show it to us): nothing to do.
    if (announcing && b[end] == kFinished) return {Decoded::Kind::Finished, {}, {}};
    if (announcing && b[end] != 1) return refusal("a bad announcement byte");
    end -= 4;
    Reader r{b, sizeof kMagic};
    const std::uint32_t n = r.u32();
    if (n == 0 || n > kMaxWrites) return refusal(std::to_string(n) + " records announced");
    Decoded d{Decoded::Kind::Writes, {}, {}};
    for (std::uint32_t i = 0; i < n; ++i) {
        IntentWrite w;
        std::string why;
        if (!readEntry(r, end, dir, w, why) || r.at > end) return refusal(why.empty() ? "an entry cut short" : why);
        d.writes.push_back(std::move(w));
    }
    if (r.at != end) return refusal("bytes past its last entry");
    return d;
}

std::uint64_t random64() {
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != sizeof v)
        v = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return v;
}

std::string randomName() {
    const std::uint64_t v = random64();
    static const char* const hex = "0123456789ABCDEF";
    std::string s(kPrefix);
    for (int i = 60; i >= 0; i -= 4) s += hex[(v >> i) & 0xF];
    return s;
}

void syncDir(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Opens a file of the shared directory only when it is a plain file: never
// through a link, and without waiting on a FIFO or a device. -1 (errno set)
// otherwise.
int openPlain(const std::string& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A table an intent names, open, with what its header and size say.
struct TargetTable {
    std::string path;
    int fd = -1;
    mode_t mode = 0600;
    std::uint32_t headerLen = 0, recLen = 0;
    std::uint32_t count = 0;    // whole records in the file
    std::uint32_t counted = 0;  // the header's count
    TargetTable() = default;
    TargetTable(const TargetTable&) = delete;
    TargetTable& operator=(const TargetTable&) = delete;
    ~TargetTable() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether a table header's field descriptors end in the mark and add up to
// its record length (the deletion flag included), as a dBASE III table's do.
bool fieldsFit(const std::string& header, std::uint32_t recLen) {
    std::uint32_t width = 1;
    for (std::size_t off = 32; off + 1 <= header.size(); off += 32) {
        if (header[off] == 0x0D) return width == recLen;
        if (off + 32 > header.size()) return false;
        const auto* d = reinterpret_cast<const unsigned char*>(header.data() + off);
        width += d[11] == 'C' ? (std::uint32_t(d[16]) | std::uint32_t(d[17]) << 8) : d[16];
    }
    return false;
}

// Opens a table an intent names and reads its shape; an empty text, or why
// it is not a table an intent could have been written for.
std::string openTarget(const std::string& path, TargetTable& t) {
    const std::string name = visibleText(baseName(path));
    t.path = path;
    t.fd = openPlain(path, O_RDWR);
    if (t.fd < 0) return name + " is not a plain file of the directory (" + errnoText() + ")";
    struct stat st {};
    if (::fstat(t.fd, &st) != 0) return name + ": " + errnoText();
    t.mode = st.st_mode & 0666;
    std::string header(32, '\0');
    if (st.st_size < 65 || ::pread(t.fd, header.data(), header.size(), 0) != 32 || header[0] != 0x03)
        return name + " is not a dBASE III table";
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    t.headerLen = std::uint32_t(h[8]) | std::uint32_t(h[9]) << 8;
    t.recLen = std::uint32_t(h[10]) | std::uint32_t(h[11]) << 8;
    t.counted = get32(h + 4);
    if (t.headerLen < 65 || off_t(t.headerLen) > st.st_size || t.recLen < 2) return name + " has a damaged header";
    header.resize(t.headerLen);
    if (::pread(t.fd, header.data(), header.size(), 0) != ssize_t(header.size()) || !fieldsFit(header, t.recLen))
        return name + " has a damaged header";
    t.count = std::uint32_t(std::min<std::uint64_t>((std::uint64_t(st.st_size) - t.headerLen) / t.recLen, kMaxRecords));
    // Another client's size may be cached for a moment on a share: read.
    if (!fileSystemOf(t.fd).local) t.count = wholeRecordsByReading(t.fd, t.headerLen, t.recLen, t.counted, t.path);
    return {};
}

// Why the writes cannot be ones a station made to t, or an empty text. The
// count is followed through the appends in order.
std::string misfit(const TargetTable& t, const std::vector<const IntentWrite*>& writes) {
    const std::string name = visibleText(baseName(t.path));
    std::uint32_t count = t.count;
    for (const IntentWrite* w : writes) {
        const std::string rec = name + " record " + std::to_string(w->recno);
        if (w->image.size() != t.recLen)
            return rec + ": an image of " + std::to_string(w->image.size()) + " bytes for records of " + std::to_string(t.recLen);
        if (w->image[0] != ' ' && w->image[0] != '*') return rec + ": an image without a deletion flag";
        if (w->recno == 0 || w->recno > count + 1 || (!w->append && w->recno > count))
            return rec + " of " + std::to_string(count);
        count = std::max(count, w->recno);
    }
    return {};
}

// Rewrites the images of one table, raising its record count for appends.
void applyToTable(const TargetTable& t, const std::vector<const IntentWrite*>& writes) {
    const std::uint32_t recLen = t.recLen;
    std::uint32_t count = t.count;
    bool grew = false;
    for (const IntentWrite* w : writes) {
        writeAt(t.fd, w->image.data(), recLen, off_t(t.headerLen) + off_t(w->recno - 1) * recLen, t.path);
        if (w->recno > count) {
            count = w->recno;
            grew = true;
        }
    }
    if (grew || count > t.counted) {
        char c[4];
        for (int i = 0; i < 4; ++i) c[i] = char((count >> (8 * i)) & 0xFF);
        writeAt(t.fd, c, sizeof c, 4, t.path);
        const char eof = 0x1A;
        writeAt(t.fd, &eof, 1, off_t(t.headerLen) + off_t(count) * recLen, t.path);
    }
    if (::fdatasync(t.fd) != 0) throw TableError(t.path + ": " + errnoText());
}

// An index an intent names is a plain file or not there (then nothing
// claims to fit the table); an empty text, or why not.
std::string indexMisfit(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : visibleText(baseName(path)) + ": " + errnoText();
    return S_ISREG(st.st_mode) ? std::string() : visibleText(baseName(path)) + " is not a plain file";
}

// The tables an intent writes, opened and checked against every write
// before any is made: a file that is not a table, a record that does not fit
// or an index that is not one refuses the whole intent.
struct Checked {
    std::map<std::string, std::vector<const IntentWrite*>> byTable;
    std::map<std::string, TargetTable> tables;
    std::set<std::string> suspect;  // indexes of records changed in place
    std::string why;
};

void check(const std::vector<IntentWrite>& writes, Checked& c) {
    for (const IntentWrite& w : writes) {
        c.byTable[w.table].push_back(&w);
        if (!w.append) c.suspect.insert(w.indexes.begin(), w.indexes.end());
        for (const std::string& ix : w.indexes)
            if (c.why.empty()) c.why = indexMisfit(ix);
    }
    for (const auto& [table, list] : c.byTable) {
        if (!c.why.empty()) return;
        TargetTable& t = c.tables[table];
        c.why = openTarget(table, t);
        if (c.why.empty()) c.why = misfit(t, list);
    }
}

// Rolls a checked intent forward. Index files of records changed in place
// are marked first, so their readers check them against the table.
void apply(const Checked& c) {
    for (const std::string& ix : c.suspect) SrtIndex::markSuspect(ix);
    for (const auto& [table, list] : c.byTable) applyToTable(c.tables.at(table), list);
}

enum class Held { Free, Busy, Gone, NotPlain };

// Takes the intent file's lock; Gone when the file went meanwhile, NotPlain
// for a link, FIFO, device or directory planted under an intent file's name.
// The whole file's lock without waiting. Over a share a file its owner
// finished and removed meanwhile answers ENOENT or ESTALE: Gone.
Held lockWhole(int fd, const std::string& path) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Held::Free;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return Held::Busy;
        if (vanished(errno)) return Held::Gone;
        throw TableError(path + ": the file system refused a lock (" + errnoText() + ")");
    }
}

Held takeFile(const std::string& path, int& fd) {
    fd = openPlain(path, O_RDWR);
    if (fd < 0) return errno == EINVAL || errno == ELOOP || errno == EISDIR ? Held::NotPlain : Held::Gone;
    const Held h = pinOpen(fd) ? lockWhole(fd, path) : Held::Gone;
    if (h != Held::Free) {
        ::close(fd);
        fd = -1;
        return h;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {  // finished and removed by its owner
        ::close(fd);
        fd = -1;
        return Held::Gone;
    }
    return Held::Free;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// Appends one line to the log beside the tables, so that what a file of
// another station (or one planted) did can be traced. Never through a link
// or into a FIFO; a log grown past its bound starts anew. A log that cannot
// be written costs nothing else.
void logLine(const std::string& dir, const std::string& text, mode_t mode) {
    const std::string path = inDir(dir, kLog);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > kMaxLog)) {
        if (S_ISREG(st.st_mode))
            ::rename(path.c_str(), inDir(dir, kOldLog).c_str());
        else
            ::unlink(path.c_str());  // a link or FIFO in its place: the name, never its target
    }
    const int fd = openPlain(path, O_WRONLY | O_APPEND | O_CREAT, mode);
    if (fd < 0) return;
    const std::string line = utcNow() + " " + text + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::string describe(const std::vector<IntentWrite>& writes) {
    std::string out;
    for (const IntentWrite& w : writes) {
        if (!out.empty()) out += ", ";
        out += baseName(w.table) + " record " + std::to_string(w.recno) + (w.append ? " appended" : " rewritten");
    }
    return out;
}

// Gives a refused intent file another name (the first free of NAME.BAD,
// NAME-1.BAD, ...), kept for inspection and never listed again. The new
// name, or nothing when it could not be renamed.
std::optional<std::string> setAside(const std::string& dir, const std::string& name) {
    const std::string stem = name.substr(0, name.size() - std::strlen(kFinal));
    for (int i = 0; i < 100; ++i) {
        const std::string kept = stem + (i ? "-" + std::to_string(i) : std::string()) + kSetAside;
        struct stat st {};
        if (::lstat(inDir(dir, kept).c_str(), &st) == 0) continue;
        if (::rename(inDir(dir, name).c_str(), inDir(dir, kept).c_str()) != 0) return std::nullopt;
        syncDir(dir);
        return kept;
    }
    return std::nullopt;
}

// No station wrote this file as it stands: it is set aside, logged and
// named in the error, and the next station to look starts clean.
[[noreturn]] void refuse(const std::string& dir, const std::string& name, const std::string& why) {
    const std::optional<std::string> kept = setAside(dir, name);
    const std::string fate = kept ? "kept as " + *kept : "could not be set aside (" + errnoText() + ")";
    logLine(dir, name + " refused: " + why + "; " + fate, 0600);
    // Short enough for one screen line; the reason is in the log.
    throw TableError(inDir(dir, name) + (kept ? std::string(": refused and set aside; see ") + kLog : ": refused; " + fate));
}

// The file through fd, read to its end (a share may report a stale size)
// and no further than past the bound; nothing when it went away under us.
std::optional<std::string> readWhole(int fd, const std::string& path) {
    std::string bytes;
    char block[1 << 14];
    while (bytes.size() <= kMaxFileBytes) {
        const ssize_t got = ::pread(fd, block, sizeof block, off_t(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && vanished(errno)) return std::nullopt;
        if (got < 0) throw TableError(path + ": read failed (" + errnoText() + ")");
        if (got == 0) break;
        bytes.append(block, std::size_t(got));
    }
    return bytes;
}

// Finishes one intent file whose lock this process holds.
void finish(const std::string& dir, const std::string& name, int fd) {
    const std::string path = inDir(dir, name);
    const std::optional<std::string> read = readWhole(fd, path);
    if (!read) return;  // removed on the server meanwhile: finished by another
    if (read->size() > kMaxFileBytes)
        refuse(dir, name, std::to_string(read->size()) + " bytes or more, more than any operation writes");
    const std::string& bytes = *read;
    const Decoded d = decode(bytes, dir);
    if (d.kind == Decoded::Kind::Refused) refuse(dir, name, d.why);
    if (d.kind == Decoded::Kind::Writes) {
        Checked c;
        check(d.writes, c);
        if (!c.why.empty()) refuse(dir, name, c.why);
        apply(c);
        logLine(dir, name + " finished for another station: " + describe(d.writes), c.tables.begin()->second.mode);
    }
    ::unlink(path.c_str());
    syncDir(dir);
}

// A live station's file still held past the wait is noted once a process:
// record locks of the tables it names are refused while it stays.
void noteHeld(const std::string& dir, const std::string& name) {
    static std::set<std::string> noted;
    if (noted.insert(inDir(dir, name)).second)
        logLine(dir, name + " held by a live station past the wait; record locks are refused meanwhile", 0600);
}

// The tag as it stands; nothing when the file is missing or unreadable.
// Opened by name each time: a file removed and made anew is read, and over
// a network share the open fetches what the last writer closed.
std::optional<std::uint64_t> readTag(const std::string& dir) {
    const int fd = openPlain(inDir(dir, kTag), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::uint64_t v = 0;
    const ssize_t n = ::pread(fd, &v, sizeof v, 0);
    ::close(fd);
    if (n != ssize_t(sizeof v)) return std::nullopt;
    return v;
}

// The tag holds no data: it takes the directory's read and write bits, so
// every station that may write the directory may change it.
mode_t tagMode(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 ? st.st_mode & 0666 : 0600;
}

// The mode of the table an intent belongs to (0600 without one): its file
// holds the same records.
mode_t intentMode(const std::vector<IntentWrite>& writes) {
    struct stat st {};
    return !writes.empty() && ::stat(writes.front().table.c_str(), &st) == 0 ? st.st_mode & 0666 : 0600;
}

// Creates a file of the directory exclusively with exactly mode (the umask
// would narrow it below the table's, and other stations must open it).
int createExclusive(const std::string& path, int flags, mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) (void)!::fchmod(fd, mode);
    return fd;
}

// A missing tag file is made by the first station to miss it, so that
// stations need not list the directory until a writer comes. False when it
// exists already or cannot be made.
bool makeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    const int fd = createExclusive(path, O_WRONLY, tagMode(dir));
    if (fd < 0) return false;
    const std::uint64_t v = random64();
    const bool ok = ::pwrite(fd, &v, sizeof v, 0) == ssize_t(sizeof v);
    ::close(fd);
    return ok;
}

// Gives the tag a new random value and makes it last. When that fails the
// file is removed (readers then always list); so is anything but a plain
// file in its place. Throws TableError when it can neither be written nor
// removed.
void changeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    int fd = openPlain(path, O_WRONLY);
    if (fd < 0 && errno == ENOENT) fd = createExclusive(path, O_WRONLY, tagMode(dir));
    if (fd >= 0) {
        const std::uint64_t v = random64();
        bool ok = false;
        try {
            writeAt(fd, &v, sizeof v, 0, path);
            ok = ::fdatasync(fd) == 0;
        } catch (const TableError&) {
        }
        ::close(fd);
        if (ok) return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw TableError(path + ": cannot be written or removed (" + errnoText() + ")");
}

// Whether dir is on a share (see os/share.h): one statfs, far cheaper than
// the lock it goes with.
bool sharedDirectory(const std::string& dir) { return !fileSystemAt(dir).local; }

std::vector<std::string> intentFiles(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d))
        if (isIntentName(e->d_name)) out.push_back(e->d_name);
    ::closedir(d);
    return out;
}

}  // namespace

bool isIntentName(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kFinal) == 0;
}

bool isIntentTemporary(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kTemp) == 0;
}

Intent::Intent(const std::string& dir, const std::vector<IntentWrite>& writes) : dir_(dir) {
    const std::string bytes = encode(writes);
    if (bytes.size() > kMaxFileBytes) throw TableError(dir + ": an operation too large for an intent file");
    const std::string name = randomName();
    const std::string tmp = inDir(dir, name + kTemp);
    path_ = inDir(dir, name + kFinal);
    fd_ = createExclusive(tmp, O_RDWR, intentMode(writes));
    if (fd_ < 0) throw TableError(tmp + ": cannot be written (" + errnoText() + ")");
    try {
        // Locked before it has its name, so no station takes it for a dead one's.
        ofdLock(fd_, 0, 0, F_WRLCK, false, tmp);
        writeAt(fd_, bytes.data(), bytes.size(), 0, tmp);
        if (::fsync(fd_) != 0) throw TableError(tmp + ": " + errnoText());
        if (::rename(tmp.c_str(), path_.c_str()) != 0)
            throw TableError(tmp + ": cannot be renamed (" + errnoText() + ")");
    } catch (...) {
        ::close(fd_);
        ::unlink(tmp.c_str());
        throw;
    }
    syncDir(dir_);
    try {
        // Named first, then the tag, then the flag, and only then may a
        // record be written: a station that trusts an old tag cannot miss a
        // file whose records it could find half written.
        changeTag(dir_);
        const char announced = 1;
        flagAt_ = off_t(bytes.size()) - 1;
        writeAt(fd_, &announced, 1, flagAt_, path_);
        if (::fdatasync(fd_) != 0) throw TableError(path_ + ": " + errnoText());
    } catch (...) {
        ::unlink(path_.c_str());
        syncDir(dir_);
        ::close(fd_);
        throw;
    }
    ownFiles().insert(baseName(path_));
}

Intent::~Intent() {
    if (fd_ < 0) return;
    ownFiles().erase(baseName(path_));
    // Left for the next station to finish, this one included: what we knew
    // of the directory no longer holds.
    cleanTags().clear();
    ::close(fd_);  // the lock goes
}

// Over a share a station that opened this file before we remove it may
// still see it whole after our lock goes (its client's caches lag): the
// flag byte set to "finished" (not "announced") tells it there is nothing
// to do, before any record written here since can be rolled back.
void Intent::markFinished() {
    writeAt(fd_, &kFinished, 1, flagAt_, path_);
    if (::fdatasync(fd_) != 0) throw TableError(path_ + ": " + errnoText());
}

void Intent::done() {
    if (sharedDirectory(dir_)) markFinished();
    ::unlink(path_.c_str());
    syncDir(dir_);
    ownFiles().erase(baseName(path_));
    ::close(fd_);
    fd_ = -1;
}

// Listing the directory costs far more than a record lock, so it is skipped
// while the tag still holds the value read before a listing that left no
// other station's intent file. That is safe because a writer changes the
// tag after its file has its name and before it writes any record: a
// station that could find one of its records half written took that
// record's lock (or the append lock) after the writer, so it reads the new
// tag. A writer that died before changing the tag wrote no record, and its
// file is dropped unapplied (see decode).
bool settleIntents(const std::string& dir, bool wait, Listing listing, std::chrono::milliseconds patience) {
    std::optional<std::uint64_t> tag = readTag(dir);
    auto& clean = cleanTags();
    // A share's client may keep a small file's old contents for a moment,
    // the tag's included: there the directory is listed every time.
    if (listing == Listing::WhenTagChanged && sharedDirectory(dir)) listing = Listing::Always;
    if (listing == Listing::WhenTagChanged) {
        if (!tag && makeTag(dir)) tag = readTag(dir);
        const auto known = clean.find(dir);
        if (tag && known != clean.end() && known->second == *tag) return true;
    }
    clean.erase(dir);
    const auto until = std::chrono::steady_clock::now() + patience;
    bool left = false;  // another station's file still there
    for (const std::string& name : intentFiles(dir)) {
        if (ownFiles().count(name)) continue;
        const std::string path = inDir(dir, name);
        for (;;) {
            int fd = -1;
            const Held h = takeFile(path, fd);
            if (h == Held::Gone) break;
            if (h == Held::NotPlain) refuse(dir, name, "not a plain file");
            if (h == Held::Free) {
                try {
                    finish(dir, name, fd);
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                ::close(fd);
                break;
            }
            if (!wait) {
                left = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                noteHeld(dir, name);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (tag && !left) clean[dir] = *tag;
    return true;
}

}  // namespace dk::dbf
