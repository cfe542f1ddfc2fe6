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
#include <thread>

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
constexpr const char* kPrefix = "DK-";
constexpr const char* kFinal = ".JNL";
constexpr const char* kTemp = ".JNT";
// Holds a random value that every intent writer replaces after its file is
// named; see settleIntents.
constexpr const char* kTag = "DKINTENT.TAG";
// A live station's operation takes milliseconds; past this it is stuck.
constexpr auto kSettleWait = std::chrono::seconds(3);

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

// The writes of a complete intent file that may have been acted on; false
// when it is not one, or when its writer died before it changed the tag
// (and so before it wrote any record: there is nothing to finish).
bool decode(const std::string& b, const std::string& dir, std::vector<IntentWrite>& out) {
    if (b.size() < sizeof kMagic + 8 || std::memcmp(b.data(), kMagic, 6) != 0) return false;
    std::size_t end = b.size();
    if (b[6] == kMagic[6]) {
        if (b[end - 1] != 1) return false;
        --end;
    } else if (b[6] != kFirstLayout) {
        return false;
    }
    Reader tail{b, end - 4};
    if (tail.u32() != fnv(b.substr(0, end - 4))) return false;
    Reader r{b, sizeof kMagic};
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; r.ok && i < n; ++i) {
        IntentWrite w;
        w.recno = r.u32();
        if (r.at < end) w.append = b[r.at++] != 0;
        w.table = inDir(dir, r.text());
        w.image = r.text();
        const std::uint32_t nix = r.u32();
        for (std::uint32_t k = 0; r.ok && k < nix; ++k) w.indexes.push_back(inDir(dir, r.text()));
        out.push_back(std::move(w));
    }
    return r.ok && r.at + 4 == end;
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

// Whole records in the table file: by its size on a local file system, by
// reading on a share (another client's size may be cached there).
std::uint32_t wholeRecords(int fd, std::uint32_t headerLen, std::uint32_t recLen, std::uint32_t counted,
                           const std::string& path) {
    if (recLen == 0) throw TableError(path + ": damaged dBASE III header");
    if (!fileSystemOf(fd).local) return wholeRecordsByReading(fd, headerLen, recLen, counted, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw TableError(path + ": " + errnoText());
    return st.st_size > off_t(headerLen) ? std::uint32_t((st.st_size - headerLen) / recLen) : 0;
}

// Rewrites the images of one table, raising its record count for appends.
void applyToTable(const std::string& path, const std::vector<const IntentWrite*>& writes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw TableError(path + ": cannot be opened to finish an interrupted operation");
    try {
        unsigned char h[12];
        readAt(fd, h, sizeof h, 0, path);
        const std::uint32_t headerLen = std::uint32_t(h[8]) | std::uint32_t(h[9]) << 8;
        const std::uint32_t recLen = std::uint32_t(h[10]) | std::uint32_t(h[11]) << 8;
        const std::uint32_t counted = get32(h + 4);
        std::uint32_t count = wholeRecords(fd, headerLen, recLen, counted, path);
        bool grew = false;
        for (const IntentWrite* w : writes) {
            if (w->image.size() != recLen || w->recno == 0 || w->recno > count + 1)
                throw TableError(path + ": an interrupted operation does not fit the table");
            writeAt(fd, w->image.data(), recLen, off_t(headerLen) + off_t(w->recno - 1) * recLen, path);
            if (w->recno > count) {
                count = w->recno;
                grew = true;
            }
        }
        if (grew || count > counted) {
            char c[4];
            for (int i = 0; i < 4; ++i) c[i] = char((count >> (8 * i)) & 0xFF);
            writeAt(fd, c, sizeof c, 4, path);
            const char eof = 0x1A;
            writeAt(fd, &eof, 1, off_t(headerLen) + off_t(count) * recLen, path);
        }
        if (::fdatasync(fd) != 0) throw TableError(path + ": " + errnoText());
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// Rolls an intent forward. Index files of records changed in place are
// marked first, so their readers check them against the table.
void apply(const std::vector<IntentWrite>& writes) {
    std::set<std::string> suspect;
    std::map<std::string, std::vector<const IntentWrite*>> byTable;
    for (const IntentWrite& w : writes) {
        byTable[w.table].push_back(&w);
        if (!w.append) suspect.insert(w.indexes.begin(), w.indexes.end());
    }
    for (const std::string& ix : suspect) SrtIndex::markSuspect(ix);
    for (const auto& [table, list] : byTable) applyToTable(table, list);
}

enum class Held { Free, Busy, Gone };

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

// Takes the intent file's lock; Gone when the file went meanwhile.
Held takeFile(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Held::Gone;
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

// The whole file through fd, read to its end (a share may report a stale
// size); nullopt when it went away under us (removed by its finisher).
std::optional<std::string> readWhole(int fd, const std::string& path) {
    std::string bytes;
    char block[1 << 14];
    for (;;) {
        const ssize_t got = ::pread(fd, block, sizeof block, off_t(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && vanished(errno)) return std::nullopt;
        if (got < 0) throw TableError(path + ": read failed (" + errnoText() + ")");
        if (got == 0) return bytes;
        bytes.append(block, std::size_t(got));
    }
}

// Finishes one intent file whose lock this process holds.
void finish(const std::string& dir, const std::string& path, int fd) {
    const std::optional<std::string> read = readWhole(fd, path);
    if (!read) return;
    const std::string& bytes = *read;
    std::vector<IntentWrite> writes;
    // Only a whole, synced file gets its name, so one that does not read
    // back was damaged after the fact; none of it can be trusted. One never
    // announced was given up before its first record write.
    if (decode(bytes, dir, writes)) apply(writes);
    ::unlink(path.c_str());
    syncDir(dir);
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

// Gives the tag a new random value and makes it last. When that fails the
// file is removed (readers then always list); throws TableError when it can
// neither be written nor removed.
void changeTag(const std::string& dir) {
    const std::string path = inDir(dir, kTag);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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

// Over a share a station that opened this file before we remove it may
// still see it whole after our lock goes (its client's caches lag): the
// flag byte set to "finished" (not "announced") tells it there is nothing
// to do, before any record written here since can be rolled back.
void Intent::markFinished() {
    const char finished = 2;
    writeAt(fd_, &finished, 1, flagAt_, path_);
    if (::fdatasync(fd_) != 0) throw TableError(path_ + ": " + errnoText());
}

bool isIntentName(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kFinal) == 0;
}

bool isIntentTemporary(const std::string& n) {
    return n.rfind(kPrefix, 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, kTemp) == 0;
}

Intent::Intent(const std::string& dir, const std::vector<IntentWrite>& writes) : dir_(dir) {
    const std::string bytes = encode(writes);
    const std::string name = randomName();
    const std::string tmp = inDir(dir, name + kTemp);
    path_ = inDir(dir, name + kFinal);
    fd_ = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
bool settleIntents(const std::string& dir, bool wait, Listing listing) {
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
    const auto until = std::chrono::steady_clock::now() + kSettleWait;
    bool left = false;  // another station's file still there
    for (const std::string& name : intentFiles(dir)) {
        if (ownFiles().count(name)) continue;
        const std::string path = inDir(dir, name);
        for (;;) {
            int fd = -1;
            const Held h = takeFile(path, fd);
            if (h == Held::Gone) break;
            if (h == Held::Free) {
                try {
                    finish(dir, path, fd);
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
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (tag && !left) clean[dir] = *tag;
    return true;
}

}  // namespace dk::dbf
