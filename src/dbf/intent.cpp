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
#include <string_view>

#include "core/cp437.h"
#include "dbf/internal.h"
#include "dbf/srt.h"
#include "os/durable.h"
#include "os/share.h"

namespace dk::dbf {

namespace {

// Layouts: magic, then
//  - station file (magic byte 6 = 4): two slots, at 0 and at kSlotBytes
//    (the file is sparse between them), each an operation: magic, state
//    byte, length of the body (u32), body (flags (u32), the operation's
//    number in this file (u64), entry count, entries), FNV-1a checksum of
//    the body. Slots are reused: bytes past a checksum are an earlier
//    operation's;
//  - the build before (byte 6 = 3): one slot, its body without the number;
//  - earlier builds, one file per operation (byte 6 = 2): entry count,
//    entries, checksum of all before it, then the "announced" byte; byte 6 =
//    1: the same without that byte (always whole).
// Entry: record number, append flag, table name, image, index file names.
// Names are kept without their directory: stations may reach the directory
// by different paths.
constexpr char kMagic[8] = {'D', 'K', 'I', 'N', 'T', 0x1A, 0x04, 0x00};
constexpr char kOneSlotLayout = 0x03;
constexpr char kSlotsLayout = 0x04;
constexpr off_t kSlotBytes = off_t(1) << 20;
constexpr char kFirstLayout = 0x01;
constexpr char kAnnouncedLayout = 0x02;
// An earlier build's last byte: 0 written, 1 announced, 2 finished by its owner (on a share).
constexpr char kFinished = 0x02;
constexpr std::size_t kStateAt = sizeof kMagic;
constexpr std::size_t kBodyAt = kStateAt + 5;  // after the state byte and the length
constexpr char kIdle = 0;      // the last operation written to the file is finished
constexpr char kInFlight = 1;  // its operation may have written records and not all of them
constexpr char kPending = 2;   // all written; its witness may not be on the disk yet
constexpr std::uint32_t kWitnessed = 1;  // flag: the last entry is the operation's witness
constexpr const char* kPrefix = "DK-";
constexpr const char* kFinal = ".JNL";
constexpr const char* kTemp = ".JNT";
// Holds a random value that every intent writer replaces before it fills
// its file; see settleIntents.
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
constexpr std::uint64_t kMaxBody =
    4 + 8 + 4 + kMaxWrites * (4 + 1 + 4 + kMaxName + 4 + kMaxImage + 4 + kMaxIndexes * (4 + kMaxName));
constexpr std::uint64_t kMaxFileBytes = kBodyAt + kMaxBody + 4 + 1;
static_assert(kMaxFileBytes < std::uint64_t(kSlotBytes));

// This process's own intent files (names), which listings pass over.
std::set<std::string>& ownFiles() {
    static std::set<std::string> s;
    return s;
}

// Per directory: the tag read just before the last listing that left no
// intent file of another station in flight.
std::map<std::string, std::uint64_t>& cleanTags() {
    static std::map<std::string, std::uint64_t> m;
    return m;
}

std::uint32_t fnv(std::string_view b) {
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

// An operation's witness, its last write, marks a record deleted in place.
// No station changes a deleted record, and only a pack moves it, after
// every intent is finished on the disk; so once every other write is on the
// disk and then the witness, the witness on the disk says the whole
// operation is there, for good.
bool witnessable(const IntentWrite& w) { return !w.append && !w.image.empty() && w.image[0] == '*'; }

std::string encodeEntries(const std::vector<IntentWrite>& writes) {
    std::string b;
    add32(b, std::uint32_t(writes.size()));
    for (const IntentWrite& w : writes) {
        add32(b, w.recno);
        b += char(w.append ? 1 : 0);
        addText(b, baseName(w.table));
        addText(b, w.image);
        add32(b, std::uint32_t(w.indexes.size()));
        for (const std::string& ix : w.indexes) addText(b, baseName(ix));
    }
    return b;
}

// A station file slot's bytes for an operation (state: in flight).
std::string encodeStation(const std::vector<IntentWrite>& writes, bool witness, std::uint64_t number) {
    std::string body;
    add32(body, witness ? kWitnessed : 0);
    add32(body, std::uint32_t(number));
    add32(body, std::uint32_t(number >> 32));
    body += encodeEntries(writes);
    std::string b(kMagic, sizeof kMagic);
    b += kInFlight;
    add32(b, std::uint32_t(body.size()));
    b += body;
    add32(b, fnv(body));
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

// A file of an earlier build, one file per operation.
Decoded decodeEarlier(const std::string& b, const std::string& dir) {
    if (b.size() < sizeof kMagic + 8 || std::memcmp(b.data(), kMagic, 6) != 0) return refusal("not an intent file");
    std::size_t end = b.size();
    const bool announcing = b[6] == kAnnouncedLayout;
    if (announcing) {
        --end;
    } else if (b[6] != kFirstLayout) {
        return refusal("an intent file of an unknown layout");
    }
    Reader tail{b, end - 4};
    if (tail.u32() != fnv(std::string_view(b).substr(0, end - 4))) return refusal("its checksum does not match");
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

// A slot of a station file, of either layout, as far as its magic says.
bool isStationSlot(const std::string& b) {
    return b.size() > kStateAt && std::memcmp(b.data(), kMagic, 6) == 0 && b[7] == 0 &&
           (b[6] == kSlotsLayout || b[6] == kOneSlotLayout);
}

// What a station file holds. One that does not read whole was given up (or
// cut by a power cut) before its sync, so before any record was written.
struct StationIntent {
    Decoded decoded;        // Unannounced: not whole, or finished
    bool inFlight = false;  // its operation was not known on the disk when the slot was last written
    bool pending = false;   // all written, the witness perhaps not on the disk
    bool witness = false;
    std::uint64_t number = 0;
};

StationIntent decodeStation(const std::string& b, const std::string& dir) {
    StationIntent s;
    s.decoded.kind = Decoded::Kind::Unannounced;
    Reader r{b, kStateAt + 1};
    const std::uint32_t len = r.u32();
    if (!r.ok || len < 8 || b.size() - kBodyAt < std::size_t(len) + 4) return s;
    const std::size_t end = kBodyAt + len;
    Reader tail{b, end};
    if (tail.u32() != fnv(std::string_view(b).substr(kBodyAt, len))) return s;
    s.pending = b[kStateAt] == kPending;
    s.inFlight = b[kStateAt] == kInFlight || s.pending;
    if (!s.inFlight) return s;  // finished: nothing to read
    const std::uint32_t flags = r.u32();
    if (b[6] == kSlotsLayout) {
        s.number = r.u32();
        s.number |= std::uint64_t(r.u32()) << 32;
    }
    const std::uint32_t n = r.u32();
    if (n == 0 || n > kMaxWrites) {
        s.decoded = refusal(std::to_string(n) + " records announced");
        return s;
    }
    s.decoded = {Decoded::Kind::Writes, {}, {}};
    for (std::uint32_t i = 0; i < n; ++i) {
        IntentWrite w;
        std::string why;
        if (!readEntry(r, end, dir, w, why) || r.at > end) {
            s.decoded = refusal(why.empty() ? "an entry cut short" : why);
            return s;
        }
        s.decoded.writes.push_back(std::move(w));
    }
    if (r.at != end) s.decoded = refusal("bytes past its last entry");
    s.witness = (flags & kWitnessed) != 0 && s.decoded.kind == Decoded::Kind::Writes &&
                witnessable(s.decoded.writes.back());
    return s;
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
    if (!syncData(t.fd)) throw TableError(t.path + ": " + errnoText());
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
// are marked first, so their readers check them against the table. A
// witness is written after every other table is synced, as its writer did.
void apply(const Checked& c, const IntentWrite* witness) {
    for (const std::string& ix : c.suspect) SrtIndex::markSuspect(ix);
    for (const auto& [table, list] : c.byTable) {
        std::vector<const IntentWrite*> rest;
        for (const IntentWrite* w : list)
            if (w != witness) rest.push_back(w);
        if (!rest.empty()) applyToTable(c.tables.at(table), rest);
    }
    if (witness) applyToTable(c.tables.at(witness->table), {witness});
}

// True when the table holds w's image whole; the table is then synced, so that the witness a dead station may
// have left unsynced lasts before its intent goes.
bool witnessLasts(const IntentWrite& w) {
    TargetTable t;
    if (!openTarget(w.table, t).empty() || w.recno < 1 || w.recno > t.count || w.image.size() != t.recLen)
        return false;
    std::string rec(t.recLen, '\0');
    if (::pread(t.fd, rec.data(), rec.size(), off_t(t.headerLen) + off_t(w.recno - 1) * t.recLen) !=
            ssize_t(rec.size()) ||
        rec != w.image)
        return false;
    if (!syncData(t.fd)) throw TableError(t.path + ": " + errnoText());
    return true;
}

// Makes what any station wrote to the table at path last (on one machine a
// sync of the file takes every station's writes). Nothing when it is gone.
void syncTableAt(const std::string& path) {
    const int fd = openPlain(path, O_RDONLY);
    if (fd < 0) return;
    const bool ok = syncData(fd);
    ::close(fd);
    if (!ok) throw TableError(path + ": " + errnoText());
}

// A station locks bytes 0 and 1 of its file while it lives; a station
// finishing a dead one's file locks byte 0 only. So a file whose byte 0 is
// held is in use, and its byte 1 tells whether by its own live station.
constexpr off_t kInUse = 0;
constexpr off_t kOwnerAlive = 1;

enum class Held { Free, Busy, BeingFinished, Gone, NotPlain };

// A write lock on [start, start+len) of fd: true when taken; otherwise h
// says Busy (held elsewhere) or Gone (the file went away on the server).
bool ofdLockUnlessGone(int fd, off_t start, off_t len, const std::string& path, Held& h) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return h = Held::Busy, false;
        if (vanished(errno)) return h = Held::Gone, false;
        throw TableError(path + ": the file system refused a lock (" + errnoText() + ")");
    }
}

// Takes the intent file's lock (byte 0); Gone when the file went meanwhile
// (over a share: ENOENT or ESTALE), NotPlain for a link, FIFO, device or
// directory planted under an intent file's name. Held elsewhere, Busy when
// its own station lives (fd then stays open, for a look at its slots),
// BeingFinished when another station finishes it.
Held takeFile(const std::string& path, int& fd) {
    fd = openPlain(path, O_RDWR);
    if (fd < 0) return errno == EINVAL || errno == ELOOP || errno == EISDIR ? Held::NotPlain : Held::Gone;
    Held h = Held::Free;
    if (!pinOpen(fd)) {
        h = Held::Gone;
    } else if (!ofdLockUnlessGone(fd, kInUse, 1, path, h)) {
        if (h == Held::Busy && !ofdHeldElsewhere(fd, kOwnerAlive, 1, path)) h = Held::BeingFinished;
    }
    if (h == Held::Busy) return h;  // fd stays open, to look at what its station does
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
        syncDirectory(dir);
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
std::optional<std::string> wholeFile(int fd, const std::string& dir, const std::string& name) {
    const std::string path = inDir(dir, name);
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
    if (bytes.size() > kMaxFileBytes)
        refuse(dir, name, std::to_string(bytes.size()) + " bytes or more, more than any operation writes");
    return bytes;
}

// Checks the writes against their tables and rolls them forward (witness
// last), or refuses the file.
void rollForward(const std::string& dir, const std::string& name, const std::vector<IntentWrite>& writes,
                 const IntentWrite* witness) {
    Checked c;
    check(writes, c);
    if (!c.why.empty()) refuse(dir, name, c.why);
    apply(c, witness);
    logLine(dir, name + " finished for another station: " + describe(writes), c.tables.begin()->second.mode);
}

// One slot of a station file: its bytes and where they start.
struct Slot {
    std::string bytes;
    off_t at = 0;
};

// Finishes a station file whose station is gone. Each operation not known
// on the disk is rolled forward, oldest first (a later one of the same
// station may have changed a record the earlier one wrote), unless its
// witness stands in its table (finished, perhaps before a power cut took the
// last byte written to the slot): that witness is made to last. The name is
// then removed without a directory sync: if it comes back, it holds
// operations known finished (marked so on the disk, or witnessed).
void finishStationFile(const std::string& dir, const std::string& name, int fd, const std::vector<Slot>& slots) {
    const std::string path = inDir(dir, name);
    std::vector<std::pair<StationIntent, off_t>> ops;
    for (const Slot& slot : slots) {
        StationIntent s = decodeStation(slot.bytes, dir);
        if (s.decoded.kind == Decoded::Kind::Refused) refuse(dir, name, s.decoded.why);
        if (s.decoded.kind == Decoded::Kind::Writes && s.inFlight) ops.emplace_back(std::move(s), slot.at);
    }
    std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.first.number < b.first.number; });
    for (const auto& [s, at] : ops) {
        const std::vector<IntentWrite>& writes = s.decoded.writes;
        const IntentWrite* witness = s.witness ? &writes.back() : nullptr;
        if (witness && witnessLasts(*witness)) continue;
        rollForward(dir, name, writes, witness);
        if (!witness) {
            writeAt(fd, &kIdle, 1, at + off_t(kStateAt), path);
            if (!syncData(fd)) throw TableError(path + ": " + errnoText());
        }
    }
    ::unlink(path.c_str());
}

// The slots of a station file of two (read as far as their lengths say; a
// slot never written is not there); nothing when the file went away.
std::optional<std::vector<Slot>> readSlots(int fd, const std::string& dir, const std::string& name) {
    std::vector<Slot> slots;
    for (const off_t at : {off_t(0), kSlotBytes}) {
        std::string head(kBodyAt, '\0');
        const ssize_t got = ::pread(fd, head.data(), head.size(), at);
        if (got < 0 && vanished(errno)) return std::nullopt;
        if (got < 0) throw TableError(inDir(dir, name) + ": read failed (" + errnoText() + ")");
        if (got == 0 && at > 0) break;
        if (got < ssize_t(head.size()) || !isStationSlot(head) || head[6] != kSlotsLayout)
            refuse(dir, name, "a slot at " + std::to_string(at) + " that is not one");
        const std::uint32_t len = get32(reinterpret_cast<const unsigned char*>(head.data()) + kStateAt + 1);
        if (len > kMaxBody) refuse(dir, name, "a slot of " + std::to_string(len) + " bytes");
        std::string rest(std::size_t(len) + 4, '\0');
        const ssize_t more = ::pread(fd, rest.data(), rest.size(), at + off_t(kBodyAt));
        if (more < 0 && vanished(errno)) return std::nullopt;
        if (more < 0) throw TableError(inDir(dir, name) + ": read failed (" + errnoText() + ")");
        rest.resize(std::size_t(more));
        slots.push_back({head + rest, at});
    }
    return slots;
}

// The first bytes of fd's file say it is a station file of two slots.
bool hasSlots(int fd) {
    char head[sizeof kMagic] = {};
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
           isStationSlot(std::string(head, sizeof head) + kIdle) && head[6] == kSlotsLayout;
}

// Finishes one intent file whose lock this process holds.
void finish(const std::string& dir, const std::string& name, int fd) {
    if (hasSlots(fd)) {
        const std::optional<std::vector<Slot>> slots = readSlots(fd, dir, name);
        if (slots) finishStationFile(dir, name, fd, *slots);
        return;  // else removed on the server meanwhile: finished by another
    }
    const std::optional<std::string> read = wholeFile(fd, dir, name);
    if (!read) return;  // removed on the server meanwhile: finished by another
    const std::string& bytes = *read;
    if (isStationSlot(bytes)) return finishStationFile(dir, name, fd, {{bytes, 0}});
    // A station file marked in flight before its intent was whole: its
    // writer wrote no record.
    const bool marked = bytes.size() > kStateAt && std::memcmp(bytes.data(), kMagic, 6) == 0 && bytes[6] == 0;
    if (!marked) {
        const Decoded d = decodeEarlier(bytes, dir);
        if (d.kind == Decoded::Kind::Refused) refuse(dir, name, d.why);
        if (d.kind == Decoded::Kind::Writes) rollForward(dir, name, d.writes, nullptr);
    }
    ::unlink(inDir(dir, name).c_str());
    syncDirectory(dir);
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

// Gives the tag a new random value. Not synced: only live stations read it
// to skip a listing, and after a power cut every station starts again and
// lists at its opening. When the write fails the file is removed (readers
// then always list); so is anything but a plain file in its place. Throws
// TableError when it can neither be written nor removed.
void changeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    int fd = openPlain(path, O_WRONLY);
    if (fd < 0 && errno == ENOENT) fd = createExclusive(path, O_WRONLY, tagMode(dir));
    if (fd >= 0) {
        const std::uint64_t v = random64();
        bool ok = false;
        try {
            writeAt(fd, &v, sizeof v, 0, path);
            ok = true;
        } catch (const TableError&) {
        }
        ok = ::close(fd) == 0 && ok;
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

// An operation whose records are all written and whose witness may not be
// on the disk yet: the records it wrote, by table file name.
struct PendingOp {
    std::uint64_t number = 0;
    off_t slotAt = 0;
    std::string witnessTable;  // path
    std::vector<std::pair<std::string, std::uint32_t>> records;

    static PendingOp of(const std::vector<IntentWrite>& writes, std::uint64_t number, off_t slotAt) {
        PendingOp p{number, slotAt, writes.back().table, {}};
        for (const IntentWrite& w : writes) p.records.emplace_back(baseName(w.table), w.recno);
        return p;
    }
    bool wrote(const std::string& table, std::uint32_t first, std::uint32_t n) const {
        const std::string name = baseName(table);
        return std::any_of(records.begin(), records.end(),
                           [&](const auto& r) { return r.first == name && r.second >= first && r.second - first < n; });
    }
};

// What a live station's file shows: an operation in flight (or a slot that
// cannot be read: taken for one), and operations waiting for their witness.
struct LiveFile {
    bool inFlight = false;
    std::vector<PendingOp> pending;
};

LiveFile lookAtLive(const std::string& dir, int fd) {
    LiveFile live;
    for (const off_t at : {off_t(0), kSlotBytes}) {
        std::string head(kBodyAt, '\0');
        const ssize_t got = ::pread(fd, head.data(), head.size(), at);
        if (got <= 0 && at > 0) break;
        if (got != ssize_t(head.size()) || !isStationSlot(head)) {
            live.inFlight = true;
            break;
        }
        if (head[kStateAt] == kIdle) continue;
        if (head[kStateAt] != kPending || head[6] != kSlotsLayout) {
            live.inFlight = true;
            continue;
        }
        const std::uint32_t len = get32(reinterpret_cast<const unsigned char*>(head.data()) + kStateAt + 1);
        std::string rest(std::min<std::uint64_t>(len, kMaxBody) + 4, '\0');
        rest.resize(std::size_t(std::max<ssize_t>(0, ::pread(fd, rest.data(), rest.size(), at + off_t(kBodyAt)))));
        StationIntent s = decodeStation(head + rest, dir);
        if (s.decoded.kind == Decoded::Kind::Writes && s.pending && s.witness)
            live.pending.push_back(PendingOp::of(s.decoded.writes, s.number, at));
        else if (s.decoded.kind != Decoded::Kind::Unannounced)
            live.inFlight = true;
    }
    return live;
}

LiveFile lookAtLive(const std::string& dir, const std::string& path) {
    const int fd = openPlain(path, O_RDONLY);
    if (fd < 0) return {};  // gone, or not a file a station keeps
    LiveFile live = lookAtLive(dir, fd);
    ::close(fd);
    return live;
}

// Operations of other live stations this process made last (file, number).
std::set<std::pair<std::string, std::uint64_t>>& madeToLast() {
    static std::set<std::pair<std::string, std::uint64_t>> s;
    return s;
}

// The intent file a station keeps in a directory for all its operations,
// write-locked while the station lives: made once, so an operation creates,
// renames and removes no name and pays no directory sync.
struct StationFile {
    std::string path;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t operations = 0;      // numbered in the file, so the older of two is known
    std::optional<PendingOp> pending;  // the last one, until its witness is on the disk

    // The pending operation's witness reached the disk: its slot is idle.
    // Not synced: on the disk the witness speaks for it.
    void retire() {
        if (!pending) return;
        writeAt(fd, &kIdle, 1, pending->slotAt + off_t(kStateAt), path);
        pending.reset();
    }
    // Makes the pending operation last now.
    void settlePending() {
        if (!pending) return;
        syncTableAt(pending->witnessTable);
        retire();
    }
};

class StationFiles {
public:
    static inline bool ended = false;  // destroyed at the process's end
    ~StationFiles() {
        ended = true;
        forgetInherited();
        // A station that ends between operations leaves nothing to finish,
        // once its last witness is on the disk.
        for (auto& [dir, f] : files_) {
            try {
                f.settlePending();
                ::unlink(f.path.c_str());
            } catch (const TableError&) {
            }
            ::close(f.fd);
        }
    }
    std::map<std::string, StationFile>& all() {
        forgetInherited();
        return files_;
    }
    StationFile& in(const std::string& dir, mode_t mode) {
        forgetInherited();
        auto it = files_.find(dir);
        if (it != files_.end() && !stillNamed(it->second)) {
            abandon(dir);
            it = files_.end();
        }
        if (it == files_.end()) it = files_.emplace(dir, make(dir, mode)).first;
        return it->second;
    }
    StationFile* find(const std::string& dir) {
        forgetInherited();
        auto it = files_.find(dir);
        return it == files_.end() ? nullptr : &it->second;
    }
    // The file is left to whoever lists next (this station too), as if the
    // station had died: its lock goes with the descriptor.
    void abandon(const std::string& dir) {
        auto it = files_.find(dir);
        if (it == files_.end()) return;
        ownFiles().erase(baseName(it->second.path));
        ::close(it->second.fd);
        files_.erase(it);
        cleanTags().clear();
    }

private:
    std::map<std::string, StationFile> files_;
    pid_t owner_ = ::getpid();

    // The name still leads to our file: the process may have moved to
    // another directory of the same name, or the file been taken away.
    static bool stillNamed(const StationFile& f) {
        struct stat held {}, named {};
        return ::fstat(f.fd, &held) == 0 && ::stat(f.path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
               held.st_dev == named.st_dev;
    }

    // A child process shares its parent's files and their locks: they stay
    // the parent's, and the child makes its own if it writes.
    void forgetInherited() {
        if (owner_ == ::getpid()) return;
        for (auto& [dir, f] : files_) {
            ownFiles().erase(baseName(f.path));
            // The lock stays with the parent's descriptor. The child may
            // have closed ours and reused its number: only our file goes.
            struct stat st {};
            if (::fstat(f.fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino) ::close(f.fd);
        }
        files_.clear();
        owner_ = ::getpid();
    }

    // Named only once whole, locked and synced (a listing may meet it the
    // moment it has its name), and the name synced before any operation
    // relies on it.
    static StationFile make(const std::string& dir, mode_t mode) {
        const std::string name = randomName();
        const std::string tmp = inDir(dir, name + kTemp);
        StationFile f{inDir(dir, name + kFinal), createExclusive(tmp, O_RDWR, mode), 0, 0, 0, std::nullopt};
        if (f.fd < 0) throw TableError(tmp + ": cannot be written (" + errnoText() + ")");
        struct stat st {};
        if (::fstat(f.fd, &st) == 0) {
            f.dev = st.st_dev;
            f.ino = st.st_ino;
        }
        try {
            ofdLock(f.fd, kInUse, 2, F_WRLCK, false, tmp);  // in use, and its station alive
            std::string idle = encodeStation({}, false, 0);
            idle[kStateAt] = kIdle;
            writeAt(f.fd, idle.data(), idle.size(), 0, tmp);
            if (!syncFile(f.fd)) throw TableError(tmp + ": " + errnoText());
            if (::rename(tmp.c_str(), f.path.c_str()) != 0)
                throw TableError(tmp + ": cannot be renamed (" + errnoText() + ")");
        } catch (...) {
            ::close(f.fd);
            ::unlink(tmp.c_str());
            throw;
        }
        if (!syncDirectory(dir)) {
            ::unlink(f.path.c_str());
            ::close(f.fd);
            throw TableError(f.path + ": its directory cannot be synced (" + errnoText() + ")");
        }
        ownFiles().insert(name + kFinal);
        return f;
    }
};

StationFiles& stationFiles() {
    static StationFiles files;
    return files;
}

// Tables a process still holds at its end close after its station files
// (their waiting witnesses were synced then): nothing is left to retire.
bool stationFilesEnded() { return StationFiles::ended; }

// A live station's operations waiting for their witness: one that wrote a
// record of target is made to last before target is changed (a power cut
// would roll it forward over the change). Pending when one is left.
bool pendingLeft(const std::string& path, const std::vector<PendingOp>& pending, const LockTarget* target) {
    bool left = false;
    for (const PendingOp& p : pending) {
        if (madeToLast().count({path, p.number})) continue;
        if (!target || !p.wrote(target->table, target->first, target->n)) {
            left = true;
            continue;
        }
        syncTableAt(p.witnessTable);
        if (madeToLast().size() > 4096) madeToLast().clear();  // only ever costs a sync again
        madeToLast().insert({path, p.number});
    }
    return left;
}

// One intent file of another station, looked at once: finished when its
// station is gone.
enum class Seen { Settled, LiveInFlight, LivePending, BeingFinished };
Seen settledOnce(const std::string& dir, const std::string& name, const LockTarget* target) {
    const std::string path = inDir(dir, name);
    int fd = -1;
    const Held h = takeFile(path, fd);
    if (h == Held::Gone) return Seen::Settled;
    if (h == Held::NotPlain) refuse(dir, name, "not a plain file");
    if (h == Held::BeingFinished) return Seen::BeingFinished;
    if (h == Held::Busy) {
        const LiveFile live = lookAtLive(dir, fd);
        ::close(fd);
        if (live.inFlight) return Seen::LiveInFlight;
        return pendingLeft(path, live.pending, target) ? Seen::LivePending : Seen::Settled;
    }
    try {
        finish(dir, name, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return Seen::Settled;
}

}  // namespace

bool isIntentName(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kFinal) == 0;
}

bool isIntentTemporary(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kTemp) == 0;
}

std::string stationIntentFile(const std::string& dir) {
    const StationFile* f = stationFiles().find(dir);
    return f ? f->path : std::string();
}

// The commit point is the sync of the slot's contents. Before it, the slot
// is marked in flight (its old contents no longer read as whole) and then
// the tag changes: a station that read the old tag and then looks at this
// file sees it in flight and does not trust the old tag; one that reads the
// new tag lists. A writer that dies before the sync wrote no record and
// left contents that do not read whole, or whole and its own: finished. The
// slot is the one not holding this station's operation waiting for its
// witness, which stays readable until a sync this operation makes (or
// readyForWitness) puts that witness on the disk.
Intent::Intent(const std::string& dir, const std::vector<IntentWrite>& writes, Witness witness)
    : dir_(dir), witness_(witness == Witness::Last && !writes.empty() && witnessable(writes.back())) {
    StationFile& f = stationFiles().in(dir, intentMode(writes));
    const std::uint64_t number = ++f.operations;
    const std::string bytes = encodeStation(writes, witness_, number);
    if (bytes.size() > kMaxFileBytes) throw TableError(dir + ": an operation too large for an intent file");
    slot_ = f.pending && f.pending->slotAt == 0 ? 1 : 0;
    const off_t at = slot_ ? kSlotBytes : 0;
    const auto mark = [&](char state) {
        std::string head(kMagic, sizeof kMagic);
        head += state;
        add32(head, 0);  // a body of no length: not whole
        writeAt(f.fd, head.data(), head.size(), at, f.path);
    };
    try {
        mark(kInFlight);
        changeTag(dir);
        writeAt(f.fd, bytes.data(), bytes.size(), at, f.path);
        if (!syncData(f.fd)) throw TableError(f.path + ": " + errnoText());
    } catch (...) {
        // Never whole: nobody may apply what the user is told failed.
        try {
            mark(kIdle);
        } catch (const TableError&) {
        }
        stationFiles().abandon(dir);
        throw;
    }
    path_ = f.path;
    fd_ = f.fd;
    number_ = number;
    if (witness_) {
        witnessTable_ = writes.back().table;
        for (const IntentWrite& w : writes) records_.emplace_back(baseName(w.table), w.recno);
    }
}

Intent::~Intent() {
    if (fd_ < 0) return;
    // Left for the next station to finish, this one included: what we knew
    // of the directory no longer holds.
    stationFiles().abandon(dir_);
}

// The witness before this one's reaches the disk first: were this one's
// there alone after a power cut, the one before would be rolled forward over
// records this operation may have changed since.
void Intent::readyForWitness() {
    StationFile* own = stationFiles().find(dir_);
    if (own && own->pending && own->pending->slotAt != (slot_ ? kSlotBytes : 0)) own->settlePending();
}

// Finished: every write has been made, and synced but for a witness on a
// local disk, which waits (pending) for the next sync of its table. On a
// share the witness was synced too, and the mark is made to reach the
// server before any record written here since could be judged against a
// stale witness. An operation without a witness must not come back in
// flight after a power cut.
void Intent::done() {
    StationFile& f = stationFiles().all().at(dir_);
    const off_t at = slot_ ? kSlotBytes : 0;
    if (witness_ && !sharedDirectory(dir_)) {
        readyForWitness();
        writeAt(fd_, &kPending, 1, at + off_t(kStateAt), path_);
        f.pending = PendingOp{number_, at, witnessTable_, records_};
    } else {
        writeAt(fd_, &kIdle, 1, at + off_t(kStateAt), path_);
        if (!syncData(fd_)) throw TableError(path_ + ": " + errnoText());
    }
    fd_ = -1;
}

std::string pendingWitnessTable(const std::string& dir) {
    if (stationFilesEnded()) return {};
    const StationFile* own = stationFiles().find(dir);
    return own && own->pending ? own->pending->witnessTable : std::string();
}

void tableSynced(const std::string& table) {
    if (stationFilesEnded()) return;
    for (auto& [dir, f] : stationFiles().all())
        if (f.pending && f.pending->witnessTable == table) f.retire();
}

void beforeOwnChange(const std::string& table, std::uint32_t first, std::uint32_t n) {
    if (stationFilesEnded()) return;
    for (auto& [dir, f] : stationFiles().all())
        if (f.pending && f.pending->wrote(table, first, n)) f.settlePending();
}

// Listing the directory costs far more than a record lock, so it is skipped
// while the tag still holds the value read before a listing that left no
// other station's operation in flight. That is safe because a writer marks
// its file in flight and then changes the tag before it writes its intent
// (and so before any record): a station that could find one of its records
// half written took that record's lock (or the append lock) after the
// writer, so it reads the new tag, unless it listed after the tag changed
// and then saw the file in flight, which stops it remembering the tag. A
// writer that died before its intent was whole wrote no record: nothing is
// applied.
bool settleIntents(const std::string& dir, Wait wait, Listing listing, std::chrono::milliseconds patience,
                   const LockTarget* target) {
    stationFiles().all();  // a forked child's inherited files are not its own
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
    bool left = false;  // another station's operation still in flight
    for (const std::string& name : intentFiles(dir)) {
        if (ownFiles().count(name)) continue;
        const auto waitsFor = [&](Seen s) {
            return s == Seen::BeingFinished ? wait != Wait::No : s == Seen::LiveInFlight && wait == Wait::ForAll;
        };
        const Seen seen = settledOnce(dir, name, target);
        if (seen == Seen::Settled) continue;
        if (!waitsFor(seen)) {
            left = true;
            continue;
        }
        Seen last = seen;
        const auto settled = [&] {
            last = settledOnce(dir, name, target);
            return !waitsFor(last);
        };
        if (!retryFor(until - std::chrono::steady_clock::now(), settled)) {
            noteHeld(dir, name);
            return false;
        }
        left = left || last != Seen::Settled;
    }
    if (tag && !left) clean[dir] = *tag;
    return true;
}

// Before records are renumbered (a pack), no intent on the disk may still
// be rolled forward, nor a name removed without a directory sync come back:
// its witness would then be looked for at a record number that now holds
// another record. Live stations' operations waiting for a witness are made
// to last (the pending mark stays in their files, but the witness is on the
// disk), and the rest of their files synced while they are between
// operations; this station's own too.
bool finishIntentsOnDisk(const std::string& dir) {
    if (!settleIntents(dir, Wait::ForAll, Listing::Always)) return false;
    if (StationFile* own = stationFiles().find(dir)) own->settlePending();
    for (const std::string& name : intentFiles(dir)) {
        const std::string path = inDir(dir, name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        LiveFile live;
        bool ok = retryFor(defaultWaits().intentSettle, [&] { return !(live = lookAtLive(dir, path)).inFlight; });
        try {
            for (const PendingOp& p : live.pending) syncTableAt(p.witnessTable);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ok = ok && syncData(fd);
        ::close(fd);
        if (!ok) return false;
    }
    return syncDirectory(dir);
}

}  // namespace dk::dbf
