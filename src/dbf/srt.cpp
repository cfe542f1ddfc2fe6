#include "dbf/srt.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "dbf/mapped_copy.h"
#include "os/replace_file.h"
#include "os/share.h"

namespace dk::dbf {

namespace {

constexpr char kMagic[8] = {'D', 'K', 'S', 'R', 'T', 0x1A, 0x01, 0x00};
constexpr std::size_t kHeaderSize = 64;
constexpr std::uint32_t kMaxKey = 4096;
constexpr std::uint32_t kMaxExpr = 4096;
constexpr off_t kSuspectAt = 52;
constexpr std::uint32_t kAllSuspect = 0xFFFFFFFF;

std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t get64(const unsigned char* p) { return get32(p) | std::uint64_t(get32(p + 4)) << 32; }
void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
void put64(char* p, std::uint64_t v) {
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// Before the write lock of an index file goes: on a share what was written
// under it reaches the server first, so the next holder on any machine reads
// it (a local file system shares one page cache).
void publishIndex(int fd, const std::string& file) {
    if (!fileSystemOf(fd).local && ::fdatasync(fd) != 0) throw TableError(file + ": " + errnoText());
}

// Holds the index file's lock byte for one short critical section.
class FileLock {
public:
    FileLock(int fd, short type, const std::string& file) : fd_(fd), type_(type), file_(file) {
        ofdLock(fd_, kLockBase, 1, type, true, file_);
    }
    ~FileLock() {
        try {
            if (type_ == F_WRLCK) publishIndex(fd_, file_);
            ofdLock(fd_, kLockBase, 1, F_UNLCK, false, file_);
        } catch (...) {
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
    short type_;
    const std::string& file_;
};

int openIndexFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) throw TableError(path + ": index file is missing");
        throw TableError(path + ": index file cannot be opened (" + errnoText() + ")");
    }
    if (!pinOpen(fd)) {
        ::close(fd);
        throw TableError(path + ": index file is missing");
    }
    return fd;
}

}  // namespace

struct SrtIndex::Header {
    std::uint64_t version = 0;
    std::uint32_t logCount = 0;
    std::uint32_t superseded = 0;
    std::uint32_t keyLen = 0;
    std::uint32_t baseCount = 0;
    std::uint64_t ino = 0;
    std::uint32_t exprLen = 0;
    std::uint64_t birth = 0;
    std::uint32_t suspect = 0;
};

SrtIndex::~SrtIndex() {
    if (header_) ::munmap(const_cast<char*>(header_), kHeaderSize);
    if (fd_ >= 0) ::close(fd_);
}

void SrtIndex::mapHeader() {
    if (header_) ::munmap(const_cast<char*>(header_), kHeaderSize);
    header_ = nullptr;
    // Another machine's changes do not reach this one's mapping: without
    // one, every move reads the header from the file.
    local_ = fileSystemOf(fd_).local;
    if (!local_) return;
    void* m = ::mmap(nullptr, kHeaderSize, PROT_READ, MAP_SHARED, fd_, 0);
    header_ = m == MAP_FAILED ? nullptr : static_cast<const char*>(m);
    if (header_) guardMappedReads();
}

bool SrtIndex::headerMoved() const {
    if (!header_) return true;
    std::atomic_thread_fence(std::memory_order_acquire);
    unsigned char b[16];
    if (!copyMapped(b, header_ + 8, sizeof b)) return true;  // cut short: read it afresh
    return get64(b) != version_ || get32(b + 8) != applied_ || get32(b + 12) != 0;
}

SrtIndex::Header SrtIndex::readHeader() const {
    unsigned char b[kHeaderSize];
    const ssize_t got = ::pread(fd_, b, sizeof b, 0);
    if (got != ssize_t(sizeof b) || std::memcmp(b, kMagic, sizeof kMagic) != 0)
        throw TableError(path_ + ": not an index file of this program, or truncated");
    Header h;
    h.version = get64(b + 8);
    h.logCount = get32(b + 16);
    h.superseded = get32(b + 20);
    h.keyLen = get32(b + 24);
    h.baseCount = get32(b + 28);
    h.ino = get64(b + 32);
    h.exprLen = get32(b + 40);
    h.birth = get64(b + 44);
    h.suspect = get32(b + 52);
    return h;
}

// How far ahead a pass over keys in key order fetches the next ones.
constexpr std::ptrdiff_t kKeysAhead = 8;

void KeyStore::reset(std::size_t len) {
    blocks_.clear();
    len_ = len;
    first_ = 0;
    size_ = 0;
}

void KeyStore::grow(std::uint32_t n) {
    if (n <= size_) return;
    // Not filled: the caller writes every new key before it is read.
    if (blocks_.empty()) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::size_t(n) * len_));
        first_ = size_ = n;
        return;
    }
    constexpr std::uint32_t perBlock = 1u << kBlockShift;
    const std::size_t later = (std::size_t(n - first_) + perBlock - 1) >> kBlockShift;
    while (blocks_.size() < 1 + later) blocks_.push_back(std::make_unique_for_overwrite<char[]>(perBlock * len_));
    size_ = n;
}

void KeyStore::swap(KeyStore& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(len_, other.len_);
    std::swap(first_, other.first_);
    std::swap(size_, other.size_);
}

void SrtIndex::orderRoom(std::size_t n) {
    if (n > order_.capacity()) order_.reserve(n + n / 64 + 16);
}

std::unique_ptr<SrtIndex> SrtIndex::open(const std::string& path, RecordFile& table,
                                         const std::vector<FieldDef>& defs,
                                         const std::vector<std::uint32_t>& offsets) {
    std::unique_ptr<SrtIndex> idx(new SrtIndex);
    idx->path_ = path;
    idx->defs_ = &defs;
    idx->offsets_ = &offsets;
    idx->attach(table);
    return idx;
}

// A file found already marked superseded was either replaced between our
// open and our read (a fresh open finds the new one) or is damaged.
void SrtIndex::attach(RecordFile& table) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = openIndexFile(path_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        mapHeader();
        if (load(table)) return;
    }
    throw TableError(path_ + ": index file is inconsistent (marked as replaced, yet it is the current file)");
}

bool SrtIndex::load(RecordFile& table) {
    bool restamp = false;
    {
        FileLock guard(fd_, F_RDLCK, path_);
        const Header h = readHeader();
        if (h.superseded) return false;
        const bool sameFile = h.ino == table.ino && h.birth == table.birth;
        restamp = loadBase(table, h, !sameFile);
    }
    repairIfSuspect(table);
    // Checked against this table file: remember so. Taken apart from the
    // read lock, since two stations upgrading at once would wait on each other.
    if (restamp) stamp(table);
    return true;
}

// Every key against the table: in place in the table's mapping when it holds
// the records (the keys' bytes only, no copy of the file), else read through.
bool SrtIndex::fitsTable(RecordFile& table) const {
    if (const char* first = table.mappedRecords(1, covered_)) {
        struct Check {
            const SrtIndex& ix;
            const char* rec;
            std::size_t recLen;
            std::uint32_t covered;
            bool fits = true;
        } c{*this, first, table.recLen, covered_};
        const auto compare = [](void* p) {
            Check& c = *static_cast<Check*>(p);
            const char* rec = c.rec;
            for (std::uint32_t r = 1; r <= c.covered && c.fits; ++r, rec += c.recLen) {
                const char* stored = c.ix.keys_.at(r);
                for (const auto& [off, w] : c.ix.key_.parts) {
                    if (std::memcmp(stored, rec + off, w) != 0) {
                        c.fits = false;
                        break;
                    }
                    stored += w;
                }
            }
        };
        if (readMapped(compare, &c)) return c.fits;
    }
    std::string k(key_.len, ' ');
    bool fits = true;
    table.forEach(1, covered_, [&](std::uint32_t r, const char* rec) {
        if (!fits) return;
        key_.build(rec, k.data());
        fits = storedKey(r) == k;
    });
    return fits;
}

void SrtIndex::stamp(const RecordFile& table) {
    FileLock guard(fd_, F_WRLCK, path_);
    const Header h = readHeader();
    // Only the index as it was checked: a change logged since, or a newer
    // file renamed over this one, leaves the stamp to a later opening.
    if (h.superseded || h.version != version_ || h.logCount != applied_) return;
    char id[20];
    put64(id, table.ino);
    put32(id + 8, h.exprLen);
    put64(id + 12, table.birth);
    writeAt(fd_, id, sizeof id, 32, path_);
}

bool SrtIndex::loadBase(RecordFile& table, const Header& h, bool check) {
    if (h.keyLen == 0 || h.keyLen > kMaxKey || h.exprLen == 0 || h.exprLen > kMaxExpr ||
        h.baseCount > kMaxRecords || h.logCount > kMaxRecords)
        throw TableError(path_ + ": not an index file of this program");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw TableError(path_ + ": " + errnoText());
    const std::uint64_t entry = 4 + std::uint64_t(h.keyLen);
    const std::uint64_t logStart = kHeaderSize + h.exprLen + std::uint64_t(h.baseCount) * entry;
    if (std::uint64_t(st.st_size) < logStart + std::uint64_t(h.logCount) * entry)
        throw TableError(path_ + ": index file is truncated");

    std::string expr(h.exprLen, '\0');
    readAt(fd_, expr.data(), expr.size(), kHeaderSize, path_);
    key_ = KeySpec::parse(expr, *defs_, *offsets_, path_);
    if (key_.len != h.keyLen) throw TableError(path_ + ": index file belongs to another table");
    logStart_ = logStart;
    version_ = h.version;

    table.refreshCount();
    keys_.reset(key_.len);
    order_.clear();
    covered_ = 0;
    bool stale = h.baseCount > table.count;
    if (!stale && h.baseCount > 0) {
        // Read in slices: the whole base is never held twice.
        keys_.grow(std::max(h.baseCount, table.count));
        // Records appended since the file was written join at once.
        order_.reserve(std::max(h.baseCount, table.count));
        std::vector<bool> seen(std::size_t(h.baseCount) + 1, false);
        // Small slices: what a load holds beyond the keys and the order stays
        // under a byte a record at 100,000 records.
        const std::uint32_t perSlice = std::uint32_t(std::max<std::uint64_t>(1, (1u << 16) / entry));
        std::string slice;
        // The previous entry's key, compared where it was read (looking it
        // up by record number would miss the cache at every entry).
        std::string lastKey(key_.len, '\0');
        const char* prevKey = lastKey.data();
        std::uint32_t prevRec = 0;
        for (std::uint32_t i0 = 0; i0 < h.baseCount && !stale; i0 += perSlice) {
            const std::uint32_t n = std::min(perSlice, h.baseCount - i0);
            slice.resize(std::size_t(n * entry));
            readAt(fd_, slice.data(), slice.size(), off_t(kHeaderSize + h.exprLen + i0 * entry), path_);
            for (std::uint32_t i = 0; i < n; ++i) {
                const char* e = slice.data() + std::size_t(i * entry);
                const std::uint32_t r = get32(reinterpret_cast<const unsigned char*>(e));
                if (r == 0 || r > h.baseCount || seen[r]) {
                    stale = true;
                    break;
                }
                if (prevRec) {
                    const int c = std::memcmp(prevKey, e + 4, key_.len);
                    if (c > 0 || (c == 0 && prevRec > r)) stale = true;
                }
                seen[r] = true;
                std::memcpy(keys_.at(r), e + 4, key_.len);
                order_.push_back(r);
                prevRec = r;
                prevKey = e + 4;
            }
            // The slice is read over next: keep its last key.
            if (prevRec) {
                std::memcpy(lastKey.data(), prevKey, key_.len);
                prevKey = lastKey.data();
            }
        }
        covered_ = h.baseCount;
    }
    if (!stale) {
        applied_ = 0;
        readLog(table, h.logCount);
        fill(table, table.count);
        if (check) stale = !fitsTable(table);
    }
    if (stale) {
        // Everything committed to the table is in a rebuild; earlier log
        // entries add nothing to it.
        applied_ = h.logCount;
        rebuild(table);
        return false;
    }
    return check;
}

void SrtIndex::readLog(RecordFile& table, std::uint32_t upto) {
    if (upto <= applied_) return;
    const std::size_t entry = 4 + key_.len;
    std::string buf(std::size_t(upto - applied_) * entry, '\0');
    readAt(fd_, buf.data(), buf.size(), off_t(logStart_ + std::uint64_t(applied_) * entry), path_);
    table.refreshCount();
    for (std::size_t off = 0; off < buf.size(); off += entry) {
        const std::uint32_t r = get32(reinterpret_cast<const unsigned char*>(buf.data() + off));
        apply(table, r, std::string_view(buf.data() + off + 4, key_.len));
    }
    applied_ = upto;
    checkInvariants();
}

void SrtIndex::rebuild(RecordFile& table) {
    keys_.reset(key_.len);
    order_.clear();
    covered_ = 0;
    fill(table, table.count);
}

std::size_t SrtIndex::lower(std::string_view k, std::uint32_t r) const {
    const std::size_t len = key_.len;
    auto it = std::lower_bound(order_.begin(), order_.end(), r, [&](std::uint32_t e, std::uint32_t rr) {
        const int c = std::memcmp(keys_.at(e), k.data(), len);
        return c < 0 || (c == 0 && e < rr);
    });
    return std::size_t(it - order_.begin());
}

std::size_t SrtIndex::position(std::uint32_t r) const { return lower(storedKey(r), r); }

namespace {

// Eight key bytes from p (n of them, the rest as 0) as one number that
// orders as the bytes do.
std::uint64_t keyWord(const char* p, std::size_t n) {
    if (n == 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | (i < n ? std::uint64_t(static_cast<unsigned char>(p[i])) : 0);
    return v;
}

}  // namespace

// Sorts by (key, record number) eight key bytes at a time: each pass sorts
// small slots that carry those bytes, and only the runs that still tie go
// on to the next eight. Comparing whole keys looked up through record
// numbers would miss the cache at nearly every comparison.
void SrtIndex::sortAll() {
    std::vector<Slot> slots(order_.size());
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].rec = order_[i];
    sortSlots(slots.data(), slots.data() + slots.size(), 0);
    for (std::size_t i = 0; i < slots.size(); ++i) order_[i] = slots[i].rec;
}

void SrtIndex::sortSlots(Slot* first, Slot* last, std::size_t depth) const {
    const std::size_t len = key_.len;
    const std::size_t n = std::min<std::size_t>(8, len - depth);
    for (Slot* s = first; s != last; ++s) {
        if (last - s > kKeysAhead) keys_.prefetch(s[kKeysAhead].rec, depth);
        s->word = keyWord(keys_.at(s->rec) + depth, n);
    }
    const auto before = [](const Slot& a, const Slot& b) {
        return a.word < b.word || (a.word == b.word && a.rec < b.rec);
    };
    // Runs that tie on padding (a name's trailing blanks) are in order already.
    if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
    if (depth + 8 >= len) return;
    for (Slot* run = first; run != last;) {
        Slot* end = run + 1;
        while (end != last && end->word == run->word) ++end;
        if (end - run > 1) sortSlots(run, end, depth + 8);
        run = end;
    }
}

void SrtIndex::fill(RecordFile& table, std::uint32_t upto) {
    upto = std::min(upto, table.count);
    if (upto <= covered_) return;
    const std::uint32_t first = covered_ + 1;
    keys_.grow(upto);
    table.forEach(first, upto, [&](std::uint32_t r, const char* rec) { key_.build(rec, keys_.at(r)); });
    covered_ = upto;
    orderRoom(upto);
    if (upto - first + 1 > 64 || order_.empty()) {
        for (std::uint32_t r = first; r <= upto; ++r) order_.push_back(r);
        sortAll();
    } else {
        for (std::uint32_t r = first; r <= upto; ++r)
            order_.insert(order_.begin() + std::ptrdiff_t(lower(storedKey(r), r)), r);
    }
}

void SrtIndex::apply(RecordFile& table, std::uint32_t r, std::string_view k) {
    if (r == 0 || r > table.count) return;  // not a record of the table as it stands
    if (r <= covered_) {
        if (storedKey(r) == k) return;
        order_.erase(order_.begin() + std::ptrdiff_t(position(r)));
    } else {
        fill(table, r - 1);
        keys_.grow(r);
        covered_ = r;
        orderRoom(r);
    }
    std::memcpy(keys_.at(r), k.data(), key_.len);
    order_.insert(order_.begin() + std::ptrdiff_t(lower(k, r)), r);
}

void SrtIndex::reopen(RecordFile& table) {
    try {
        attach(table);
    } catch (const TableError&) {
        // Damaged since we opened it: we know its key, so write it afresh.
        rewrite(table);
    }
}

void SrtIndex::rewrite(RecordFile& table) {
    std::unique_ptr<SrtIndex> fresh = create(path_, key_.expr, table, *defs_, *offsets_);
    std::swap(fd_, fresh->fd_);
    std::swap(header_, fresh->header_);
    std::swap(local_, fresh->local_);
    key_ = fresh->key_;
    version_ = fresh->version_;
    applied_ = fresh->applied_;
    logStart_ = fresh->logStart_;
    covered_ = fresh->covered_;
    keys_.swap(fresh->keys_);
    order_.swap(fresh->order_);
}

void SrtIndex::sync(RecordFile& table) {
    if (!headerMoved()) {
        fill(table, table.count);
        return;
    }
    Header h = readHeader();
    if (!h.superseded && (h.version != version_ || h.logCount != applied_)) {
        FileLock guard(fd_, F_RDLCK, path_);
        h = readHeader();
        if (!h.superseded && h.logCount >= applied_) {
            readLog(table, h.logCount);
            version_ = h.version;
        } else {
            h.superseded = 1;  // replaced or rewritten under us
        }
    }
    if (h.superseded) {
        reopen(table);
        checkInvariants();
        return;
    }
    fill(table, table.count);
    if (h.suspect) repairIfSuspect(table);
    checkInvariants();
}

void SrtIndex::appendLog(std::uint32_t r, std::string_view k, std::uint64_t version,
                         std::uint32_t count) {
    const std::size_t entry = 4 + key_.len;
    std::string e(entry, '\0');
    put32(e.data(), r);
    std::memcpy(e.data() + 4, k.data(), key_.len);
    writeAt(fd_, e.data(), e.size(), off_t(logStart_ + std::uint64_t(count - 1) * entry), path_);
    char hv[12];
    put64(hv, version);
    put32(hv + 8, count);
    writeAt(fd_, hv, sizeof hv, 8, path_);
    applied_ = count;
    version_ = version;
}

void SrtIndex::repair(RecordFile& table) {
    Header h = readHeader();
    if (!h.suspect || h.superseded) return;
    readLog(table, h.logCount);
    table.refreshCount();
    fill(table, table.count);
    std::vector<std::pair<std::uint32_t, std::string>> wrong;
    const std::uint32_t first = h.suspect == kAllSuspect ? 1 : h.suspect;
    const std::uint32_t last = h.suspect == kAllSuspect ? table.count : std::min(h.suspect, table.count);
    std::string k(key_.len, ' ');
    table.forEach(first, last, [&](std::uint32_t r, const char* rec) {
        key_.build(rec, k.data());
        if (storedKey(r) != k) wrong.emplace_back(r, k);
    });
    for (const auto& [r, key] : wrong) {
        appendLog(r, key, h.version + 1, h.logCount + 1);
        h.version = version_;
        h.logCount = applied_;
        apply(table, r, key);
    }
    char clear[4] = {0, 0, 0, 0};
    writeAt(fd_, clear, sizeof clear, kSuspectAt, path_);
    char hv[8];
    put64(hv, h.version + 1);
    writeAt(fd_, hv, sizeof hv, 8, path_);
    version_ = h.version + 1;
}

void SrtIndex::repairIfSuspect(RecordFile& table) {
    // The lock was free, so the writer that set the mark is gone.
    if (!readHeader().suspect) return;
    FileLock guard(fd_, F_WRLCK, path_);
    repair(table);
}

bool SrtIndex::beginChange(RecordFile& table, std::uint32_t r, std::string_view k) {
    constexpr int kRounds = 20;  // each one met a newer file put in place meanwhile
    for (int round = 0;; ++round) {
        if (round == kRounds) throw TableError(path_ + ": index file keeps being replaced");
        ofdLock(fd_, kLockBase, 1, F_WRLCK, true, path_);
        changing_ = true;
        Header h = readHeader();
        if (h.superseded) {
            endChange();
            reopen(table);
            continue;
        }
        if (h.suspect) {
            repair(table);
            h = readHeader();
        }
        readLog(table, h.logCount);
        debugCheck(applied_ == h.logCount, path_, "change log not taken in whole before a write");
        version_ = h.version;
        table.refreshCount();
        fill(table, table.count);
        if (covers(r) && storedKey(r) == k) return false;
        char b[4];
        put32(b, r);
        writeAt(fd_, b, sizeof b, kSuspectAt, path_);
        char hv[8];
        put64(hv, h.version + 1);
        writeAt(fd_, hv, sizeof hv, 8, path_);
        version_ = h.version + 1;
        // On the disk before the table changes, power cut included.
        if (::fdatasync(fd_) != 0) throw TableError(path_ + ": " + errnoText());
        return true;
    }
}

void SrtIndex::finishChange(RecordFile& table, std::uint32_t r, std::string_view k) {
    const Header h = readHeader();
    debugCheck(applied_ == h.logCount, path_, "change log not taken in whole before a write");
    appendLog(r, k, h.version + 1, h.logCount + 1);
    char clear[4] = {0, 0, 0, 0};
    writeAt(fd_, clear, sizeof clear, kSuspectAt, path_);
    table.refreshCount();
    apply(table, r, k);
    checkInvariants();
}

void SrtIndex::endChange() {
    if (!changing_) return;
    changing_ = false;
    try {
        if (!local_ && ::fdatasync(fd_) != 0) throw TableError(path_ + ": " + errnoText());
        ofdLock(fd_, kLockBase, 1, F_UNLCK, false, path_);
    } catch (...) {
    }
}

void SrtIndex::markSuspect(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;  // no index file: nothing claims to fit the table
    if (!pinOpen(fd)) {  // replaced meanwhile: the new file was written from the table
        ::close(fd);
        return;
    }
    try {
        FileLock guard(fd, F_WRLCK, path);
        unsigned char b[kHeaderSize];
        if (::pread(fd, b, sizeof b, 0) == ssize_t(sizeof b) && std::memcmp(b, kMagic, sizeof kMagic) == 0) {
            char m[4];
            put32(m, kAllSuspect);
            writeAt(fd, m, sizeof m, kSuspectAt, path);
            char hv[8];
            put64(hv, get64(b + 8) + 1);
            writeAt(fd, hv, sizeof hv, 8, path);
            if (::fdatasync(fd) != 0) throw TableError(path + ": " + errnoText());
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::unique_ptr<SrtIndex> SrtIndex::create(const std::string& path, const std::string& expr,
                                           RecordFile& table, const std::vector<FieldDef>& defs,
                                           const std::vector<std::uint32_t>& offsets) {
    std::unique_ptr<SrtIndex> idx(new SrtIndex);
    idx->path_ = path;
    idx->defs_ = &defs;
    idx->offsets_ = &offsets;
    idx->key_ = KeySpec::parse(expr, defs, offsets, path);
    table.refreshCount();
    idx->rebuild(table);

    const std::uint32_t len = idx->key_.len;
    const std::size_t entry = 4 + len;
    std::string bytes(kHeaderSize, '\0');
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    put64(bytes.data() + 8, 1);
    put32(bytes.data() + 24, len);
    put32(bytes.data() + 28, idx->covered_);
    put64(bytes.data() + 32, table.ino);
    put64(bytes.data() + 44, table.birth);
    put32(bytes.data() + 40, std::uint32_t(expr.size()));
    bytes += expr;
    const std::size_t baseAt = bytes.size();

    // The old file, to tell stations holding it that it was replaced; never
    // through a link planted under its name.
    int old = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (old >= 0 && !pinOpen(old)) {  // already gone: no station can still be told
        ::close(old);
        old = -1;
    }
    int fd = -1;
    try {
        FileReplacement f(path);
        // Header, then the entries in one pass, a slice at a time.
        std::uint64_t at = 0;
        auto flush = [&] {
            f.write(bytes.data(), bytes.size(), off_t(at));
            at += bytes.size();
            bytes.clear();
        };
        const std::vector<std::uint32_t>& order = idx->order_;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t r = order[i];
            // Keys are read in key order, from anywhere in memory.
            if (i + kKeysAhead < order.size()) idx->keys_.prefetch(order[i + kKeysAhead]);
            char e[4];
            put32(e, r);
            bytes.append(e, 4);
            bytes.append(idx->keys_.at(r), len);
            if (bytes.size() >= (1u << 16)) flush();
        }
        flush();
        f.commit();
        fd = f.release();
    } catch (const ReplaceError& e) {
        if (old >= 0) ::close(old);
        throw TableError(std::string(e.what()) + " (index file)");
    }
    // Stations holding the old file learn of the new one at their next move.
    if (old >= 0) {
        try {
            FileLock guard(old, F_WRLCK, path);
            unsigned char b[kHeaderSize];
            if (::pread(old, b, sizeof b, 0) == ssize_t(sizeof b) &&
                std::memcmp(b, kMagic, sizeof kMagic) == 0) {
                char hv[16];
                put64(hv, get64(b + 8) + 1);
                put32(hv + 8, get32(b + 16));
                put32(hv + 12, 1);
                writeAt(old, hv, sizeof hv, 8, path);
            }
        } catch (const TableError&) {
        }
        ::close(old);
    }
    idx->fd_ = fd;
    idx->mapHeader();
    idx->version_ = 1;
    idx->applied_ = 0;
    idx->logStart_ = baseAt + idx->order_.size() * entry;
    return idx;
}

std::string orderFault(const std::vector<std::uint32_t>& order, const KeyStore& keys, std::size_t keyLen,
                       std::uint32_t covered) {
    if (order.size() != covered || keys.size() < covered) return "order does not hold one entry per covered record";
    std::vector<bool> seen(std::size_t(covered) + 1, false);
    const auto key = [&](std::uint32_t r) { return std::string_view(keys.at(r), keyLen); };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t r = order[i];
        if (r < 1 || r > covered || seen[r]) return "order holds a record twice or one not covered";
        seen[r] = true;
        if (i == 0) continue;
        const std::uint32_t p = order[i - 1];
        const int c = key(p).compare(key(r));
        if (c > 0 || (c == 0 && p > r)) return "order not sorted by key and record number";
    }
    return {};
}

void SrtIndex::checkInvariants() const {
#ifndef NDEBUG
    const std::string fault = orderFault(order_, keys_, key_.len, covered_);
    debugCheck(fault.empty(), path_, fault.c_str());
#endif
}

}  // namespace dk::dbf
