#include "dbf/intent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "dbf/internal.h"
#include "dbf/srt.h"
#include "os/durable.h"

namespace dk::dbf {

namespace {

// Layouts: magic, then
//  - station file (magic byte 6 = 3): state byte, length of the body (u32),
//    body (flags (u32), entry count, entries), FNV-1a checksum of the body.
//    The file is reused: bytes past the checksum are an earlier operation's;
//  - earlier builds, one file per operation (byte 6 = 2): entry count,
//    entries, checksum of all before it, then the "announced" byte; byte 6 =
//    1: the same without that byte (always whole).
// Entry: record number, append flag, table name, image, index file names.
// Names are kept without their directory: stations may reach the directory
// by different paths.
constexpr char kMagic[8] = {'D', 'K', 'I', 'N', 'T', 0x1A, 0x03, 0x00};
constexpr char kFirstLayout = 0x01;
constexpr char kAnnouncedLayout = 0x02;
constexpr std::size_t kStateAt = sizeof kMagic;
constexpr char kIdle = 0;      // the last operation written to the file is finished
constexpr char kInFlight = 1;  // its operation may have written records and not all of them
constexpr std::uint32_t kWitnessed = 1;  // flag: the last entry is the operation's witness
constexpr const char* kPrefix = "DK-";
constexpr const char* kFinal = ".JNL";
constexpr const char* kTemp = ".JNT";
// Holds a random value that every intent writer replaces before it fills
// its file; see settleIntents.
constexpr const char* kTag = "DKINTENT.TAG";
// A live station's operation takes milliseconds; past this it is stuck.
constexpr auto kSettleWait = std::chrono::seconds(3);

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

// An operation's witness: its last write marks a record deleted in place.
// No station changes a deleted record (only a pack moves it, and a pack
// first makes every intent finished on the disk), so once the caller has
// synced every other write and then the witness, the witness on the disk
// says the whole operation is there.
bool witnessed(const std::vector<IntentWrite>& writes) {
    return !writes.empty() && !writes.back().append && !writes.back().image.empty() &&
           writes.back().image[0] == '*';
}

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

// The station file's bytes for an operation (state: in flight).
std::string encodeStation(const std::vector<IntentWrite>& writes) {
    std::string body;
    add32(body, witnessed(writes) ? kWitnessed : 0);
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

// Entries from r.at up to end; false when they do not fill it exactly.
bool decodeEntries(Reader& r, std::size_t end, const std::string& dir, std::vector<IntentWrite>& out) {
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; r.ok && i < n; ++i) {
        IntentWrite w;
        w.recno = r.u32();
        if (r.at < end) w.append = r.b[r.at++] != 0;
        w.table = inDir(dir, r.text());
        w.image = r.text();
        const std::uint32_t nix = r.u32();
        for (std::uint32_t k = 0; r.ok && k < nix; ++k) w.indexes.push_back(inDir(dir, r.text()));
        out.push_back(std::move(w));
    }
    return r.ok && r.at == end;
}

bool isStationFile(const std::string& b) {
    return b.size() > kStateAt && std::memcmp(b.data(), kMagic, sizeof kMagic) == 0;
}

// What a station file holds, as far as it can be trusted.
struct StationIntent {
    bool whole = false;     // magic and checksum right
    bool inFlight = false;  // its operation was not known finished when the file was last written
    bool witness = false;
    std::vector<IntentWrite> writes;
};

StationIntent decodeStation(const std::string& b, const std::string& dir) {
    StationIntent s;
    if (!isStationFile(b)) return s;
    Reader r{b, kStateAt + 1};
    const std::size_t bodyAt = kStateAt + 5;
    const std::uint32_t len = r.u32();
    if (!r.ok || len < 8 || b.size() - bodyAt < std::size_t(len) + 4) return s;
    const std::size_t end = bodyAt + len;
    Reader tail{b, end};
    if (tail.u32() != fnv(std::string_view(b).substr(bodyAt, len))) return s;
    s.witness = (r.u32() & kWitnessed) != 0;
    s.whole = decodeEntries(r, end, dir, s.writes);
    s.inFlight = b[kStateAt] == kInFlight;
    s.witness = s.witness && witnessed(s.writes);
    return s;
}

// The writes of a complete intent file of an earlier build that may have
// been acted on; false when it is not one, or when its writer died before
// it changed the tag (and so before it wrote any record).
bool decodeEarlier(const std::string& b, const std::string& dir, std::vector<IntentWrite>& out) {
    if (b.size() < sizeof kMagic + 8 || std::memcmp(b.data(), kMagic, 6) != 0) return false;
    std::size_t end = b.size();
    if (b[6] == kAnnouncedLayout) {
        if (b[end - 1] != 1) return false;
        --end;
    } else if (b[6] != kFirstLayout) {
        return false;
    }
    Reader tail{b, end - 4};
    if (tail.u32() != fnv(std::string_view(b).substr(0, end - 4))) return false;
    Reader r{b, sizeof kMagic};
    return decodeEntries(r, end - 4, dir, out);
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

struct TableShape {
    std::uint32_t headerLen = 0, recLen = 0, counted = 0, whole = 0;
};

TableShape shapeOf(int fd, const std::string& path) {
    unsigned char h[12];
    readAt(fd, h, sizeof h, 0, path);
    TableShape t;
    t.counted = get32(h + 4);
    t.headerLen = std::uint32_t(h[8]) | std::uint32_t(h[9]) << 8;
    t.recLen = std::uint32_t(h[10]) | std::uint32_t(h[11]) << 8;
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw TableError(path + ": " + errnoText());
    if (t.recLen == 0) throw TableError(path + ": damaged dBASE III header");
    t.whole = st.st_size > off_t(t.headerLen) ? std::uint32_t((st.st_size - t.headerLen) / t.recLen) : 0;
    return t;
}

// Rewrites the images of one table, raising its record count for appends
// (record before count), and syncs it.
void applyToTable(const std::string& path, const std::vector<const IntentWrite*>& writes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw TableError(path + ": cannot be opened to finish an interrupted operation");
    try {
        const TableShape t = shapeOf(fd, path);
        std::uint32_t count = t.whole;
        bool grew = false;
        for (const IntentWrite* w : writes) {
            if (w->image.size() != t.recLen || w->recno == 0 || w->recno > count + 1)
                throw TableError(path + ": an interrupted operation does not fit the table");
            writeAt(fd, w->image.data(), t.recLen, off_t(t.headerLen) + off_t(w->recno - 1) * t.recLen, path);
            if (w->recno > count) {
                count = w->recno;
                grew = true;
            }
        }
        if (grew || count > t.counted) {
            const char eof = 0x1A;
            writeAt(fd, &eof, 1, off_t(t.headerLen) + off_t(count) * t.recLen, path);
            char c[4];
            for (int i = 0; i < 4; ++i) c[i] = char((count >> (8 * i)) & 0xFF);
            writeAt(fd, c, sizeof c, 4, path);
        }
        if (!syncData(fd)) throw TableError(path + ": " + errnoText());
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// True when the table on the disk holds w's image whole.
bool witnessStands(const IntentWrite& w) {
    const int fd = ::open(w.table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool stands = false;
    try {
        const TableShape t = shapeOf(fd, w.table);
        if (w.recno >= 1 && w.recno <= t.whole && w.image.size() == t.recLen) {
            std::string rec(t.recLen, '\0');
            readAt(fd, rec.data(), rec.size(), off_t(t.headerLen) + off_t(w.recno - 1) * t.recLen, w.table);
            stands = rec == w.image;
        }
    } catch (const TableError&) {
    }
    ::close(fd);
    return stands;
}

// Rolls an intent forward. Index files of records changed in place are
// marked first, so their readers check them against the table. A witness
// is written after every other table is synced, as its writer did.
void rollForward(const std::vector<IntentWrite>& writes, bool witness) {
    std::set<std::string> suspect;
    std::map<std::string, std::vector<const IntentWrite*>> byTable;
    const std::size_t before = witness ? writes.size() - 1 : writes.size();
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const IntentWrite& w = writes[i];
        if (i < before) byTable[w.table].push_back(&w);
        if (!w.append) suspect.insert(w.indexes.begin(), w.indexes.end());
    }
    for (const std::string& ix : suspect) SrtIndex::markSuspect(ix);
    for (const auto& [table, list] : byTable) applyToTable(table, list);
    if (witness) applyToTable(writes.back().table, {&writes.back()});
}

enum class Held { Free, Busy, Gone };

// Takes the intent file's lock; Gone when the file went meanwhile.
Held takeFile(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Held::Gone;
    if (!ofdLock(fd, 0, 0, F_WRLCK, false, path)) {
        ::close(fd);
        fd = -1;
        return Held::Busy;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {  // finished and removed by its owner
        ::close(fd);
        fd = -1;
        return Held::Gone;
    }
    return Held::Free;
}

std::string wholeFile(int fd, const std::string& path) {
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes.resize(std::size_t(st.st_size));
        readAt(fd, bytes.data(), bytes.size(), 0, path);
    }
    return bytes;
}

// Finishes a station file whose station is gone. Its operation is rolled
// forward when it was in flight, unless its witness is on the disk already
// (finished before a power cut took the last byte written to the file).
// The name is then removed without a directory sync: if it comes back, it
// holds an operation known finished (idle on the disk, or witnessed).
void finishStationFile(const std::string& path, int fd, const StationIntent& s) {
    if (s.whole && s.inFlight && !(s.witness && witnessStands(s.writes.back()))) {
        rollForward(s.writes, s.witness);
        if (!s.witness) {
            writeAt(fd, &kIdle, 1, kStateAt, path);
            if (!syncData(fd)) throw TableError(path + ": " + errnoText());
        }
    }
    ::unlink(path.c_str());
}

// Finishes one intent file whose lock this process holds.
void finish(const std::string& dir, const std::string& path, int fd) {
    const std::string bytes = wholeFile(fd, path);
    if (isStationFile(bytes)) return finishStationFile(path, fd, decodeStation(bytes, dir));
    // A file of an earlier build gets its name only whole and synced, so
    // one that does not read back was damaged after the fact; none of it
    // can be trusted. One never announced was given up before its first
    // record write. A station file marked in flight before its intent was
    // whole reads as neither: its writer wrote no record.
    std::vector<IntentWrite> writes;
    if (decodeEarlier(bytes, dir, writes)) rollForward(writes, false);
    ::unlink(path.c_str());
    syncDirectory(dir);
}

// A live station's file that holds no operation in flight.
bool betweenOperations(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // gone
    char head[kStateAt + 1];
    const bool idle = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
                      std::memcmp(head, kMagic, sizeof kMagic) == 0 && head[kStateAt] == kIdle;
    ::close(fd);
    return idle;
}

// The tag as it stands; nothing when the file is missing or unreadable.
// Opened by name each time: a file removed and made anew is read, and over
// a network share the open fetches what the last writer closed.
std::optional<std::uint64_t> readTag(const std::string& dir) {
    const int fd = ::open(inDir(dir, kTag).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint64_t v = 0;
    const ssize_t n = ::pread(fd, &v, sizeof v, 0);
    ::close(fd);
    if (n != ssize_t(sizeof v)) return std::nullopt;
    return v;
}

// A missing tag file is made by the first station to miss it, so that
// stations need not list the directory until a writer comes. False when it
// exists already or cannot be made.
bool makeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::uint64_t v = random64();
    const bool ok = ::pwrite(fd, &v, sizeof v, 0) == ssize_t(sizeof v);
    ::close(fd);
    return ok;
}

// Gives the tag a new random value. Not synced: only live stations read it
// to skip a listing, and after a power cut every station starts again and
// lists at its opening. When the write fails the file is removed (readers
// then always list); throws TableError when it can neither be written nor
// removed.
void changeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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

std::vector<std::string> intentFiles(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d))
        if (isIntentName(e->d_name)) out.push_back(e->d_name);
    ::closedir(d);
    return out;
}

// The intent file a station keeps in a directory for all its operations,
// write-locked while the station lives: made once, so an operation creates,
// renames and removes no name and pays no directory sync.
struct StationFile {
    std::string path;
    int fd = -1;
};

class StationFiles {
public:
    ~StationFiles() {
        forgetInherited();
        // A station that ends between operations leaves nothing to finish.
        for (auto& [dir, f] : files_) {
            ::unlink(f.path.c_str());
            ::close(f.fd);
        }
    }
    StationFile& in(const std::string& dir) {
        forgetInherited();
        auto it = files_.find(dir);
        if (it != files_.end() && !stillNamed(it->second)) {
            abandon(dir);
            it = files_.end();
        }
        if (it == files_.end()) it = files_.emplace(dir, make(dir)).first;
        return it->second;
    }
    const StationFile* find(const std::string& dir) {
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
            ::close(f.fd);  // the lock stays with the parent's descriptor
        }
        files_.clear();
        owner_ = ::getpid();
    }

    // Named only once whole, locked and synced (a listing may meet it the
    // moment it has its name), and the name synced before any operation
    // relies on it.
    static StationFile make(const std::string& dir) {
        const std::string name = randomName();
        const std::string tmp = inDir(dir, name + kTemp);
        StationFile f{inDir(dir, name + kFinal), ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
        if (f.fd < 0) throw TableError(tmp + ": cannot be written (" + errnoText() + ")");
        try {
            ofdLock(f.fd, 0, 0, F_WRLCK, false, tmp);
            std::string idle = encodeStation({});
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

// One intent file of another station, looked at once: finished when its
// station is gone; true unless its station is live and in an operation.
bool settledOnce(const std::string& dir, const std::string& path) {
    int fd = -1;
    const Held h = takeFile(path, fd);
    if (h == Held::Gone) return true;
    if (h == Held::Busy) return betweenOperations(path);
    try {
        finish(dir, path, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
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

// The commit point is the sync of the file's contents. Before it, the file
// is marked in flight (its old contents no longer read as whole) and then
// the tag changes: a station that read the old tag and then looks at this
// file sees it in flight and does not trust the old tag; one that reads the
// new tag lists. A writer that dies before the sync wrote no record and
// left contents that do not read whole, or whole and its own: finished.
Intent::Intent(const std::string& dir, const std::vector<IntentWrite>& writes)
    : dir_(dir), witness_(witnessed(writes)) {
    StationFile& f = stationFiles().in(dir);
    const std::string bytes = encodeStation(writes);
    try {
        char mark[kStateAt + 1] = {};
        std::memcpy(mark, kMagic, 6);  // byte 6 (the layout) left 0: not whole
        mark[kStateAt] = kInFlight;
        writeAt(f.fd, mark, sizeof mark, 0, f.path);
        changeTag(dir);
        writeAt(f.fd, bytes.data(), bytes.size(), 0, f.path);
        if (!syncData(f.fd)) throw TableError(f.path + ": " + errnoText());
    } catch (...) {
        // Never whole: nobody may apply what the user is told failed.
        try {
            writeAt(f.fd, std::string(kStateAt + 1, '\0').data(), kStateAt + 1, 0, f.path);
        } catch (const TableError&) {
        }
        stationFiles().abandon(dir);
        throw;
    }
    path_ = f.path;
    fd_ = f.fd;
}

Intent::~Intent() {
    if (fd_ < 0) return;
    // Left for the next station to finish, this one included: what we knew
    // of the directory no longer holds.
    stationFiles().abandon(dir_);
}

// Finished: every write has been made and synced. A witnessed operation
// needs the mark only for live stations (on the disk its witness speaks for
// it); any other must not come back in flight after a power cut.
void Intent::done() {
    writeAt(fd_, &kIdle, 1, kStateAt, path_);
    if (!witness_ && !syncData(fd_)) throw TableError(path_ + ": " + errnoText());
    fd_ = -1;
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
bool settleIntents(const std::string& dir, bool wait, Listing listing) {
    std::optional<std::uint64_t> tag = readTag(dir);
    auto& clean = cleanTags();
    if (listing == Listing::WhenTagChanged) {
        if (!tag && makeTag(dir)) tag = readTag(dir);
        const auto known = clean.find(dir);
        if (tag && known != clean.end() && known->second == *tag) return true;
    }
    clean.erase(dir);
    const auto until = std::chrono::steady_clock::now() + kSettleWait;
    bool left = false;  // another station's operation still in flight
    for (const std::string& name : intentFiles(dir)) {
        if (ownFiles().count(name)) continue;
        const std::string path = inDir(dir, name);
        if (settledOnce(dir, path)) continue;
        if (!wait) {
            left = true;
            continue;
        }
        if (!retryFor(until - std::chrono::steady_clock::now(), [&] { return settledOnce(dir, path); }))
            return false;
    }
    if (tag && !left) clean[dir] = *tag;
    return true;
}

// Before records are renumbered (a pack), no intent on the disk may still
// read as in flight, nor a name removed without a directory sync come back:
// its witness would then be looked for at a record number that now holds
// another record.
bool finishIntentsOnDisk(const std::string& dir) {
    if (!settleIntents(dir, true, Listing::Always)) return false;
    for (const std::string& name : intentFiles(dir)) {
        const std::string path = inDir(dir, name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool ok = retryFor(kSettleWait, [&] { return betweenOperations(path); }) && syncData(fd);
        ::close(fd);
        if (!ok) return false;
    }
    return syncDirectory(dir);
}

}  // namespace dk::dbf
