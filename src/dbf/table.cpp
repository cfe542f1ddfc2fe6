#include "dbf/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

#include "core/cp437.h"
#include "dbf/intent.h"
#include "dbf/internal.h"
#include "dbf/mapped_copy.h"
#include "dbf/srt.h"
#include "dbf/table_checks.h"
#include "os/durable.h"
#include "os/replace_file.h"

namespace dk {

using dbf::errnoText;
using dbf::ofdLock;
using dbf::readAt;
using dbf::writeAt;

namespace {

constexpr unsigned char kVersion = 0x03;   // dBASE III without memo
constexpr unsigned char kLanguage = 0x01;  // code page 437
constexpr char kEof = 0x1A;
// Another station holds the append lock for the microseconds of its own
// append (a whole operation: milliseconds); only a longer hold is a refusal.

std::uint32_t get16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
void put16(char* p, std::uint32_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}
void put32(char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Last-update date (YY since 1900, MM, DD) and record count: header bytes 1 to 7.
void stampHeader(char* p, std::uint32_t count) {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    p[0] = char(tm.tm_year & 0xFF);
    p[1] = char(tm.tm_mon + 1);
    p[2] = char(tm.tm_mday);
    put32(p + 3, count);
}

bool validName(const std::string& n) {
    if (n.empty() || n.size() > 10) return false;
    if (!((n[0] >= 'A' && n[0] <= 'Z') || n[0] == '_')) return false;
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool validDef(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Char: return f.width >= 1 && f.width <= 254 && f.decimals == 0;
    case FieldType::Numeric:
        return f.width >= 1 && f.width <= 19 && f.decimals >= 0 && f.decimals <= 15 &&
               (f.decimals == 0 || f.decimals < f.width - 1);
    case FieldType::Date: return f.width == 8 && f.decimals == 0;
    case FieldType::Logical: return f.width == 1 && f.decimals == 0;
    }
    return false;
}

// Writes bytes to a new file beside path and renames it over path.
void writeWhole(const std::string& path, const std::string& bytes) {
    try {
        FileReplacement f(path);
        f.write(bytes.data(), bytes.size(), 0);
        f.commit();
    } catch (const ReplaceError& e) {
        throw TableError(e.what());
    }
}

}  // namespace

struct Table::Impl {
    dbf::RecordFile file;
    std::string path;
    std::string alias;
    bool exclusive = false;
    std::vector<FieldDef> defs;
    std::vector<std::uint32_t> offsets;  // within the record, after the deletion flag
    std::string header;                  // header bytes as read (kept for pack)
    std::string blank;                   // a blank record
    std::string buf;                     // the current record
    const char* scanRec = nullptr;       // during a scan: the record in the block read
    std::uint32_t recno = 0;             // at the end: count + 1
    std::size_t pos = 0;                 // where a move last found recno in the order
    bool atEof = true;
    bool atBof = true;
    // The current record was already marked deleted when a move (go) put us
    // on it; otherwise a mark found under a new lock was made elsewhere since.
    bool reachedDeleted = false;
    std::set<std::uint32_t> locked;
    std::vector<std::unique_ptr<dbf::SrtIndex>> indexes;  // the last one controls

    ~Impl() {
        indexes.clear();
        if (file.fd >= 0) {
            try {
                // Before the open marker's lock goes: an exclusive table's
                // last writes, a witness left for the next sync.
                if ((file.dirty || file.witness) && syncData(file.fd)) dbf::tableSynced(path);
            } catch (const TableError&) {
            }
            ::close(file.fd);
        }
    }

    // This station's writes last before it gives back a lock on them or
    // reports them done: whoever takes the lock next builds on them (on a
    // share, they also reach the server first, so the next holder reads them).
    // withWitness: a witness left for the next sync goes too (it is not
    // synced when a lock goes, which is what the rest is for).
    void commitWrites(bool withWitness = false) {
        if (!file.dirty && !(withWitness && file.witness)) return;
        if (!syncData(file.fd)) throw TableError(path + ": " + errnoText());
        file.dirty = false;
        file.witness = false;
        unsynced = 0;
        dbf::tableSynced(path);
    }
    // The record the writes since the last sync went to (0: none), or
    // kSeveral; an append's count goes with its record.
    static constexpr std::uint32_t kSeveral = 0xFFFFFFFF;
    std::uint32_t unsynced = 0;
    void wrote(std::uint32_t r) { unsynced = unsynced == 0 || unsynced == r ? r : kSeveral; }
    // Records first.. of this table are about to change outside an intent.
    void beforeChanging(std::uint32_t first, std::uint32_t n = 1) { dbf::beforeOwnChange(path, first, n); }

    void readHeader();
    int field(const std::string& name) const;
    CodePage codePage() const { return codePageOfDriver(std::uint8_t(header[29])); }
    const char* view() const { return scanRec ? scanRec : buf.data(); }
    std::string_view raw(int i) const {
        return {view() + offsets[std::size_t(i)], std::size_t(defs[std::size_t(i)].width)};
    }
    dbf::SrtIndex* order() const { return indexes.empty() ? nullptr : indexes.back().get(); }
    void check(dbf::Checkpoint at) const {
        dbf::checkTable({file, defs, offsets, header, blank, buf, scanRec != nullptr, recno, atEof, atBof,
                         exclusive, locked, indexes, reserved}, at);
    }

    // Before a move: records appended elsewhere, index changes made elsewhere.
    // Both are read from shared mappings of the file headers, so a move that
    // finds nothing changed makes no system call.
    void prepare() {
        if (file.countMoved()) file.refreshCount();
        if (auto* ix = order()) ix->sync(file);
        check(dbf::Checkpoint::Reread);
    }
    // Record r as the file holds it now; true when it is not marked deleted.
    bool load(std::uint32_t r) {
        const char* rec = file.mapped(r);
        if (!rec || !dbf::copyMapped(buf.data(), rec, buf.size()))
            readAt(file.fd, buf.data(), buf.size(), file.offsetOf(r), path);
        return buf[0] != '*';
    }
    // The same read through the file, for a record just locked.
    bool loadLocked(std::uint32_t r) {
        readAt(file.fd, buf.data(), buf.size(), file.offsetOf(r), path);
        return buf[0] != '*';
    }
    // Record r as the new last one: the record with the end mark after it in
    // one write, then the count. ordered: the record is synced before the
    // count is written, so a power cut leaves the old count or the new record
    // whole and other dBASE readers can always read the table. An append an
    // intent file covers needs no such sync: a cut is finished from the
    // intent by the next station that opens the directory.
    void writeAppended(std::uint32_t r, const std::string& image, bool ordered) {
        std::string bytes = image;
        bytes += kEof;
        file.write(bytes.data(), bytes.size(), file.offsetOf(r));
        wrote(r);  // the count after it too
        if (ordered) commitWrites();
        char stamp[7];
        stampHeader(stamp, r);
        file.write(stamp, sizeof stamp, 1);
        file.count = r;
        file.sawCount(r);
        for (auto& ix : indexes) ix->sync(file);
    }
    void toEof() {
        atEof = true;
        recno = file.count + 1;
        buf = blank;
    }
    std::size_t orderSize() const { return order() ? order()->size() : file.count; }
    std::uint32_t orderAt(std::size_t p) const { return order() ? order()->at(p) : std::uint32_t(p + 1); }
    // In index order the next records lie anywhere in the file: the one a
    // few steps ahead is fetched while this one is read, so a walk does not
    // wait on memory at every step.
    static constexpr std::ptrdiff_t kAhead = 8;
    [[gnu::always_inline]] void prefetchAhead(std::ptrdiff_t p, int dir, std::ptrdiff_t n) const {
        const std::ptrdiff_t q = p + dir * kAhead;
        if (order() && q >= 0 && q < n) file.prefetch(orderAt(std::size_t(q)));
    }
    // Finds the first visible record from position p in direction dir and
    // makes it current.
    bool seek(std::ptrdiff_t p, int dir) {
        const std::ptrdiff_t n = std::ptrdiff_t(orderSize());
        for (; p >= 0 && p < n; p += dir) {
            prefetchAhead(p, dir, n);
            const std::uint32_t r = orderAt(std::size_t(p));
            if (r < 1 || r > file.count) continue;
            if (load(r)) {
                recno = r;
                pos = std::size_t(p);
                atEof = false;
                reachedDeleted = false;
                return true;
            }
        }
        return false;
    }
    // Position of the current record, or -1 when the order does not hold it.
    std::ptrdiff_t here() const {
        if (atEof || recno < 1 || recno > file.count) return -1;
        auto* ix = order();
        if (!ix) return std::ptrdiff_t(recno) - 1;
        // Kept from the last move unless the order shifted under it.
        if (pos < ix->size() && ix->at(pos) == recno) return std::ptrdiff_t(pos);
        return ix->covers(recno) ? std::ptrdiff_t(ix->position(recno)) : -1;
    }
    void top() {
        prepare();
        atBof = false;
        if (!seek(0, 1)) {
            toEof();
            atBof = true;
        }
    }
    void bottom() {
        prepare();
        atBof = false;
        if (!seek(std::ptrdiff_t(orderSize()) - 1, -1)) {
            toEof();
            atBof = true;
        }
    }
    void forward() {
        if (atEof) return;
        prepare();
        const std::ptrdiff_t p = here();
        atBof = false;
        if (p < 0 || !seek(p + 1, 1)) toEof();
    }
    void backward() {
        if (atEof) {
            bottom();
            return;
        }
        prepare();
        const std::ptrdiff_t p = here();
        if (p >= 0 && seek(p - 1, -1)) {
            atBof = false;
            return;
        }
        // Before the first record: stay on the first one.
        atBof = true;
        if (!seek(0, 1)) toEof();
    }
    bool mayChange() const { return !atEof && (exclusive || locked.count(recno) > 0); }
    std::string directory() const {
        const std::size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    }
    bool encode(int i, const Value& v, std::string& bytes) const;
    // Writes bytes at offset at of record r, whose image is now before, and
    // returns its new image.
    std::string writeSpan(std::uint32_t r, const std::string& before, std::size_t at, std::string_view bytes);
    void writeCurrent(std::size_t at, std::string_view bytes) {
        buf = writeSpan(recno, buf, at, bytes);
        check(dbf::Checkpoint::Written);
    }
    bool keysDiffer(const char* a, const char* b) const {
        for (const auto& ix : indexes)
            for (const auto& [off, w] : ix->key().parts)
                if (std::memcmp(a + off, b + off, w) != 0) return true;
        return false;
    }
    void lockRun(std::uint32_t first, std::uint32_t n, short type) {
        if (type == F_UNLCK) file.publish();
        ofdLock(file.fd, dbf::kLockBase + off_t(first), off_t(n), type, false, path);
    }
    void writeRun(std::uint32_t first, std::uint32_t n, const std::string& before, const std::string& after);
    bool takeAppendLock();
    void dropAppendLock() {
        try {
            file.publish();
            dbf::ofdLock(file.fd, dbf::kLockBase, 1, F_UNLCK, false, path);
        } catch (...) {
        }
    }
    std::uint32_t reserved = 0;  // the record number an operation's append will take
    void repairCount();
    dbf::Waits waits = dbf::defaultWaits();
    bool searchOn(const Table& self, const std::function<bool(const Table&)>& cond) {
        while (!atEof) {
            if (cond(self)) return true;
            forward();
        }
        return false;
    }
};

void Table::Impl::readHeader() {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw TableError(path + ": " + errnoText());
    file.identify();
    const std::uint64_t size = std::uint64_t(st.st_size);
    unsigned char h[32];
    if (size < sizeof h) throw TableError(path + ": not a dBASE III table (file too short)");
    readAt(file.fd, h, sizeof h, 0, path);
    if (h[0] != kVersion) throw TableError(path + ": not a dBASE III table");
    file.headerLen = get16(h + 8);
    file.recLen = get16(h + 10);
    if (file.headerLen < 65 || file.headerLen > size || file.recLen < 2)
        throw TableError(path + ": damaged dBASE III header, or the file is truncated");
    header.assign(file.headerLen, '\0');
    readAt(file.fd, header.data(), header.size(), 0, path);
    const auto* hb = reinterpret_cast<const unsigned char*>(header.data());
    std::uint32_t width = 1;
    std::uint32_t off = 32;
    for (;; off += 32) {
        if (off >= file.headerLen) throw TableError(path + ": damaged dBASE III header (no end mark)");
        if (hb[off] == 0x0D) break;
        if (off + 32 > file.headerLen) throw TableError(path + ": damaged dBASE III header");
        const unsigned char* d = hb + off;
        FieldDef f;
        std::size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.name = upper(std::string(reinterpret_cast<const char*>(d), n));
        f.type = FieldType(d[11]);
        f.width = int(d[16]);
        f.decimals = int(d[17]);
        if (f.type == FieldType::Char) {  // wide character fields use both bytes
            f.width = int(get16(d + 16));
            f.decimals = 0;
        }
        if (!validName(f.name))
            throw TableError(path + ": damaged dBASE III header (bad field name)");
        // Fields are read and written by name: a second one would be out of reach.
        if (std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return d.name == f.name; }))
            throw TableError(path + ": damaged dBASE III header (field " + f.name + " twice)");
        const bool known = f.type == FieldType::Char || f.type == FieldType::Numeric ||
                           f.type == FieldType::Date || f.type == FieldType::Logical;
        if (!known)
            throw TableError(path + ": field " + f.name + " has type " + visibleText(std::string(1, char(d[11]))) +
                             ", which this program does not read");
        if (f.width < 1 || (f.type == FieldType::Date && f.width != 8) ||
            (f.type == FieldType::Logical && f.width != 1) ||
            (f.type == FieldType::Numeric && (f.width > 20 || f.decimals > 18)))
            throw TableError(path + ": field " + f.name + " has an impossible width");
        offsets.push_back(width);
        width += std::uint32_t(f.width);
        defs.push_back(std::move(f));
    }
    if (defs.empty()) throw TableError(path + ": dBASE III table without fields");
    if (width != file.recLen)
        throw TableError(path + ": damaged dBASE III header (record length does not match the fields)");
    file.mapFile();
    blank.assign(file.recLen, ' ');
    buf = blank;
}

int Table::Impl::field(const std::string& name) const {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const std::string& d = defs[i].name;
        if (d.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < d.size() && same; ++k) {
            char c = name[k];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = c == d[k];
        }
        if (same) return int(i);
    }
    throw TableError(path + ": no field " + name);
}

bool Table::Impl::encode(int i, const Value& v, std::string& bytes) const {
    const FieldDef& d = defs[std::size_t(i)];
    const std::size_t w = std::size_t(d.width);
    auto wrongType = [&] {
        return TableError(path + ": field " + d.name + " cannot take a value of that type");
    };
    if (v.isNil()) {
        bytes.assign(w, ' ');
        return true;
    }
    switch (d.type) {
    case FieldType::Char:
        if (!v.isText()) throw wrongType();
        bytes = fromCp437(padRight(v.text(), w), codePage());
        break;
    case FieldType::Numeric: {
        if (!v.isNum()) throw wrongType();
        auto t = dbf::formatNumeric(v.cents(), d.width, d.decimals);
        if (!t) return false;  // too large for the field
        bytes = *t;
        break;
    }
    case FieldType::Date:
        if (!v.isDate()) throw wrongType();
        bytes = v.date().dtos();
        break;
    case FieldType::Logical:
        if (!v.isBool()) throw wrongType();
        bytes = v.logical() ? "T" : "F";
        break;
    }
    return true;
}

// Index keys the write changes go through the index's crash-safe key
// change around it.
std::string Table::Impl::writeSpan(std::uint32_t r, const std::string& before, std::size_t at,
                                   std::string_view bytes) {
    std::string next = before;
    next.replace(at, bytes.size(), bytes);
    std::vector<dbf::SrtIndex*> touched;
    for (auto& ix : indexes)
        for (const auto& [off, w] : ix->key().parts)
            if (off < at + bytes.size() && at < off + w) {
                touched.push_back(ix.get());
                break;
            }
    // One order for every station, since each waits for the locks it takes.
    std::sort(touched.begin(), touched.end(), [](auto* a, auto* b) { return a->path() < b->path(); });
    struct Release {
        std::vector<dbf::SrtIndex*>& list;
        ~Release() {
            for (auto* ix : list) ix->endChange();
        }
    } release{touched};
    std::vector<std::pair<dbf::SrtIndex*, std::string>> changed;
    for (auto* ix : touched) {
        std::string k = ix->key().of(next.data());
        if (ix->beginChange(file, r, k))
            changed.emplace_back(ix, std::move(k));
        else
            ix->endChange();
    }
    file.write(bytes.data(), bytes.size(), file.offsetOf(r) + off_t(at));
    wrote(r);
    // The new key lasts in the table before the index logs it.
    if (!changed.empty()) commitWrites();
    for (auto& [ix, k] : changed) {
        ix->finishChange(file, r, k);
        ix->endChange();
    }
    return next;
}

// Records first..first+n-1, held by this station, as before and after (n
// whole records each): those whose index keys stay write in one write from
// the first to the last that changed (the rest in between are written as
// they stand), then those whose keys change go one by one through writeSpan.
void Table::Impl::writeRun(std::uint32_t first, std::uint32_t n, const std::string& before,
                           const std::string& after) {
    const std::size_t len = file.recLen;
    std::string plain = before;
    std::vector<std::uint32_t> keyed;
    std::uint32_t lo = n, hi = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* was = before.data() + i * len;
        const char* now = after.data() + i * len;
        if (std::memcmp(was, now, len) == 0) continue;
        if (keysDiffer(was, now)) {
            keyed.push_back(i);
            continue;
        }
        std::memcpy(plain.data() + i * len, now, len);
        lo = std::min(lo, i);
        hi = std::max(hi, i);
    }
    if (lo <= hi) {
        file.write(plain.data() + lo * len, (hi - lo + 1) * len, file.offsetOf(first + lo));
        for (std::uint32_t i = lo; i <= hi; ++i) wrote(first + i);
    }
    for (std::uint32_t i : keyed) writeSpan(first + i, before.substr(i * len, len), 0, after.substr(i * len, len));
}

bool Table::Impl::takeAppendLock() {
    if (!dbf::retryFor(waits.appendLock, [&] { return dbf::ofdLock(file.fd, dbf::kLockBase, 1, F_WRLCK, false, path); }))
        return false;
    // An operation that died holding this lock is finished before we add.
    // One in flight at a live station cannot involve this table's append:
    // that station would hold the lock we hold. One being finished for a
    // dead station is waited for.
    if (!dbf::settleIntents(directory(), dbf::Wait::ForFinishers, dbf::Listing::WhenTagChanged, waits.intentSettle)) {
        dropAppendLock();
        return false;
    }
    return true;
}

// A count above the records the file holds (a power cut let the header
// reach the disk before an append's record, or another program cut the file)
// is lowered to them, so other dBASE readers can read the table. Under the
// append lock: an append in flight writes its record before its count, so
// it never shows a count ahead. Left for the next opener when the lock
// stays busy.
void Table::Impl::repairCount() {
    if (file.headerCount() <= file.count) return;
    const auto take = [&] { return dbf::ofdLock(file.fd, dbf::kLockBase, 1, F_WRLCK, false, path); };
    if (!exclusive && !dbf::retryFor(waits.appendLock, take)) return;
    try {
        file.refreshCount();
        if (file.headerCount() > file.count) {
            char stamp[7];
            stampHeader(stamp, file.count);
            file.write(stamp, sizeof stamp, 1);  // what lies past them stays for the clean-up
            unsynced = kSeveral;
            commitWrites();
            file.sawCount(file.count);
        }
    } catch (...) {
        if (!exclusive) dropAppendLock();
        throw;
    }
    if (!exclusive) dropAppendLock();
}

// ---------------------------------------------------------------------------

void Table::create(const std::string& path, const std::vector<FieldDef>& fields) {
    if (fields.empty() || fields.size() > 128) throw TableError(path + ": a table needs 1 to 128 fields");
    const std::uint32_t headerLen = 32 + 32 * std::uint32_t(fields.size()) + 1;
    std::uint32_t recLen = 1;
    std::string bytes(headerLen, '\0');
    bytes[0] = char(kVersion);
    stampHeader(bytes.data() + 1, 0);
    bytes[29] = char(kLanguage);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FieldDef f = fields[i];
        f.name = upper(f.name);
        if (!validName(f.name) || !validDef(f))
            throw TableError(path + ": field " + f.name + " cannot be stored in a dBASE III table");
        char* d = bytes.data() + 32 + 32 * i;
        std::memcpy(d, f.name.data(), f.name.size());
        d[11] = char(f.type);
        d[16] = char(f.width);
        d[17] = char(f.decimals);
        recLen += std::uint32_t(f.width);
    }
    if (recLen > 65535) throw TableError(path + ": records too long");
    put16(bytes.data() + 8, headerLen);
    put16(bytes.data() + 10, recLen);
    bytes[headerLen - 1] = 0x0D;
    bytes += kEof;
    writeWhole(path, bytes);
}

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::~Table() = default;

std::unique_ptr<Table> Table::open(const std::string& path, bool exclusive, bool& busy) {
    busy = false;
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) throw TableError(path + ": table file is missing");
            throw TableError(path + ": table file cannot be opened for reading and writing (" +
                             errnoText() + ")");
        }
        auto impl = std::make_unique<Impl>();
        impl->file.fd = fd;
        // Replaced by a pack elsewhere between the open and now: open again.
        if (!dbf::pinOpen(fd)) {
            if (attempt < 20) continue;
            throw TableError(path + ": table file keeps being replaced");
        }
        impl->file.name = path;
        impl->path = path;
        impl->alias = dbf::baseAlias(path);
        impl->exclusive = exclusive;
        if (!ofdLock(fd, dbf::kOpenMark, 1, exclusive ? F_WRLCK : F_RDLCK, false, path)) {
            busy = true;
            return nullptr;
        }
        // A pack elsewhere may have renamed a new file over this name after
        // we opened it: then the lock is on the old one, and we start again.
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            if (attempt < 20) continue;
            throw TableError(path + ": table file keeps being replaced");
        }
        dbf::settleIntents(impl->directory(), dbf::Wait::No, dbf::Listing::Always);
        impl->readHeader();
        impl->repairCount();
        std::unique_ptr<Table> t(new Table(std::move(impl)));
        t->goTop();
        t->impl_->check(dbf::Checkpoint::Settled);
        return t;
    }
}

const std::string& Table::alias() const { return impl_->alias; }
const std::string& Table::path() const { return impl_->path; }
const std::vector<FieldDef>& Table::fields() const { return impl_->defs; }
bool Table::exclusive() const { return impl_->exclusive; }

void Table::clearIndexes() { impl_->indexes.clear(); }

namespace {
void replaceIndex(std::vector<std::unique_ptr<dbf::SrtIndex>>& list, std::unique_ptr<dbf::SrtIndex> ix) {
    std::erase_if(list, [&](const auto& e) { return e->path() == ix->path(); });
    list.push_back(std::move(ix));
}
}  // namespace

void Table::setIndex(const std::string& srtPath, const std::string& keyExpr) {
    Impl& m = *impl_;
    std::unique_ptr<dbf::SrtIndex> ix;
    try {
        ix = dbf::SrtIndex::open(srtPath, m.file, m.defs, m.offsets);
    } catch (const TableError&) {
        if (keyExpr.empty()) throw;
    }
    // Missing, unreadable, damaged or keyed on something else: written afresh.
    if (!keyExpr.empty() && (!ix || upper(ix->key().expr) != upper(keyExpr))) {
        ix.reset();
        ix = dbf::SrtIndex::create(srtPath, keyExpr, m.file, m.defs, m.offsets);
    }
    replaceIndex(m.indexes, std::move(ix));
    goTop();
}

void Table::createIndex(const std::string& srtPath, const std::string& keyExpr) {
    replaceIndex(impl_->indexes,
                 dbf::SrtIndex::create(srtPath, keyExpr, impl_->file, impl_->defs, impl_->offsets));
    goTop();
}

void Table::goTop() { impl_->top(); }
void Table::goBottom() { impl_->bottom(); }

void Table::skip(int n) {
    if (n == 0) {
        if (!impl_->atEof) impl_->load(impl_->recno);
        return;
    }
    for (; n > 0; --n) {
        impl_->forward();
        if (impl_->atEof) break;
    }
    for (; n < 0; ++n) {
        impl_->backward();
        if (impl_->atBof) break;
    }
}

void Table::go(std::uint32_t recno) {
    impl_->prepare();
    impl_->atBof = false;
    if (recno >= 1 && recno <= impl_->file.count) {
        impl_->reachedDeleted = !impl_->load(recno);
        impl_->recno = recno;
        impl_->atEof = false;
    } else {
        impl_->toEof();
    }
}

std::uint32_t Table::recno() const { return impl_->recno; }
bool Table::eof() const { return impl_->atEof; }
bool Table::bof() const { return impl_->atBof; }
std::uint32_t Table::recCount() const { return impl_->file.refreshCount(); }

Value Table::get(const std::string& field) const {
    const int i = impl_->field(field);
    const FieldDef& d = impl_->defs[std::size_t(i)];
    const std::string_view raw = impl_->raw(i);
    switch (d.type) {
    case FieldType::Numeric: return Value::num(dbf::parseNumeric(raw).value_or(0));
    case FieldType::Date: return Value(Date::fromDtos(raw));
    case FieldType::Logical:
        return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case FieldType::Char: break;
    }
    return Value(toCp437(raw, codePage()));
}

std::string Table::str(const std::string& field) const {
    return toCp437(impl_->raw(impl_->field(field)), codePage());
}

CodePage Table::codePage() const { return impl_->codePage(); }

Money Table::num(const std::string& field) const {
    return dbf::parseNumeric(impl_->raw(impl_->field(field))).value_or(0);
}

Date Table::date(const std::string& field) const {
    return Date::fromDtos(impl_->raw(impl_->field(field)));
}

bool Table::put(const std::string& field, const Value& v) {
    Impl& m = *impl_;
    const int i = m.field(field);
    if (!m.mayChange()) return false;
    std::string bytes;
    if (!m.encode(i, v, bytes)) return false;  // too large for the field: keep the old value
    m.beforeChanging(m.recno);
    m.writeCurrent(m.offsets[std::size_t(i)], bytes);
    return true;
}

std::string Table::image() const { return std::string(impl_->view(), impl_->file.recLen); }
std::string Table::blankImage() const { return impl_->blank; }

bool Table::setField(std::string& image, const std::string& field, const Value& v) const {
    const Impl& m = *impl_;
    const int i = m.field(field);
    if (image.size() != m.file.recLen) throw TableError(m.path + ": record image of the wrong length");
    std::string bytes;
    if (!m.encode(i, v, bytes)) return false;
    image.replace(m.offsets[std::size_t(i)], bytes.size(), bytes);
    return true;
}

std::string_view Table::fieldBytes(const std::string& image, const std::string& field) const {
    const Impl& m = *impl_;
    const std::size_t i = std::size_t(m.field(field));
    if (image.size() != m.file.recLen) throw TableError(m.path + ": record image of the wrong length");
    return std::string_view(image).substr(m.offsets[i], std::size_t(m.defs[i].width));
}

bool Table::putImage(const std::string& image, WriteCover cover) {
    Impl& m = *impl_;
    if (image.size() != m.file.recLen) throw TableError(m.path + ": record image of the wrong length");
    if (!m.mayChange()) return false;
    if (cover == WriteCover::None) m.beforeChanging(m.recno);
    m.writeCurrent(0, image);
    return true;
}

void Table::leaveWitness() {
    Impl& m = *impl_;
    // Only the witness's own record waits; a write to any other is synced,
    // as its lock requires.
    if (!m.file.local || m.unsynced != m.recno) return m.commitWrites();
    m.file.dirty = false;
    m.file.witness = true;
    m.unsynced = 0;
}

std::uint32_t Table::reserveAppend() {
    Impl& m = *impl_;
    if (!m.exclusive && !m.takeAppendLock()) return 0;
    const std::uint32_t r = m.file.refreshCount() + 1;
    if (r > dbf::kMaxRecords) {
        if (!m.exclusive) m.dropAppendLock();
        throw TableError(m.path + ": table is full");
    }
    m.reserved = r;
    return r;
}

std::uint32_t Table::appendImage(const std::string& image, AppendCover cover) {
    Impl& m = *impl_;
    if (!m.reserved) throw TableError(m.path + ": append without its lock");
    if (image.size() != m.file.recLen) throw TableError(m.path + ": record image of the wrong length");
    const std::uint32_t r = m.reserved;
    const bool alone = cover == AppendCover::None;
    // Inside an operation the new record stays locked until it is finished:
    // no station may change it while the intent could still be rolled forward.
    if (!alone && !m.exclusive) {
        if (!ofdLock(m.file.fd, dbf::kLockBase + r, 1, F_WRLCK, false, m.path))
            throw TableError(m.path + ": a new record is locked elsewhere");
        m.locked.insert(r);
    }
    m.writeAppended(r, image, alone);
    if (alone) m.commitWrites();  // the count lasts before the append is reported
    m.recno = r;
    m.atEof = false;
    m.atBof = false;
    m.reachedDeleted = image[0] == '*';
    m.buf = image;
    // Checked while the append lock is still held: the next appender writes
    // its record over our end mark before it raises the count.
    m.reserved = 0;
    m.check(dbf::Checkpoint::Appended);
    if (!m.exclusive) m.dropAppendLock();
    return r;
}

void Table::releaseAppend() {
    Impl& m = *impl_;
    if (!m.reserved) return;
    m.reserved = 0;
    if (!m.exclusive) m.dropAppendLock();
}

std::vector<std::string> Table::indexPaths() const {
    std::vector<std::string> out;
    for (const auto& ix : impl_->indexes) out.push_back(ix->path());
    return out;
}

std::string Table::directory() const { return impl_->directory(); }

void Table::flush() { impl_->commitWrites(true); }

bool Table::append() {
    Impl& m = *impl_;
    const bool shared = !m.exclusive;
    if (shared && !m.takeAppendLock()) return false;
    struct AppendLock {
        Impl& m;
        bool held;
        ~AppendLock() {
            if (held) m.dropAppendLock();
        }
    } guard{m, shared};

    const std::uint32_t r = m.file.refreshCount() + 1;
    if (r > dbf::kMaxRecords) throw TableError(m.path + ": table is full");
    if (shared) {
        if (!ofdLock(m.file.fd, dbf::kLockBase + r, 1, F_WRLCK, false, m.path)) return false;
        m.locked.insert(r);
    }
    m.writeAppended(r, m.blank, true);
    m.recno = r;
    m.atEof = false;
    m.atBof = false;
    m.reachedDeleted = false;
    m.buf = m.blank;
    m.check(dbf::Checkpoint::Appended);
    return true;
}

bool Table::rlock() {
    Impl& m = *impl_;
    if (m.atEof) return false;
    if (m.exclusive) return true;
    const bool held = m.locked.count(m.recno) > 0;
    if (!held) {
        if (!ofdLock(m.file.fd, dbf::kLockBase + m.recno, 1, F_WRLCK, false, m.path)) return false;
        m.locked.insert(m.recno);
        // An operation that died holding this record is finished before we
        // read it (another station finishing it is waited for). One in
        // flight at a live station is not waited for: it holds the locks of
        // its records, so this one is not among them.
        const dbf::LockTarget target{m.path, m.recno, 1};
        if (!dbf::settleIntents(m.directory(), dbf::Wait::ForFinishers, dbf::Listing::WhenTagChanged, m.waits.intentSettle,
                                &target)) {
            unlock();
            return false;
        }
    }
    // What the record holds now, under the lock. One that another station
    // deleted since we moved onto it is gone (a bill paid there): changing
    // it would settle it twice, so the lock is refused, every time until the
    // next move.
    if (!m.loadLocked(m.recno) && !held && !m.reachedDeleted) {
        unlock();
        return false;
    }
    return true;
}

bool Table::changeRun(std::uint32_t first, std::uint32_t n, const RunChange& change) {
    Impl& m = *impl_;
    if (n == 0) return true;
    if (m.file.countMoved()) m.file.refreshCount();
    if (first < 1 || first > m.file.count || n > m.file.count - first + 1)
        throw TableError(m.path + ": a run of records past the end of the table");
    const bool shared = !m.exclusive;
    if (shared) {
        // One of ours already held would lose its lock at the run's end.
        if (m.locked.lower_bound(first) != m.locked.lower_bound(first + n)) return false;
        if (!ofdLock(m.file.fd, dbf::kLockBase + off_t(first), off_t(n), F_WRLCK, false, m.path)) return false;
    }
    struct Release {
        Impl& m;
        std::uint32_t first, n;
        bool held;
        ~Release() {
            if (!held) return;
            try {
                m.lockRun(first, n, F_UNLCK);
            } catch (...) {
            }
        }
    } release{m, first, n, shared};
    // As in rlock: an operation that died holding one of them is finished first.
    const dbf::LockTarget target{m.path, first, n};
    if (shared && !dbf::settleIntents(m.directory(), dbf::Wait::ForFinishers, dbf::Listing::WhenTagChanged,
                                      m.waits.intentSettle, &target))
        return false;
    const std::size_t len = m.file.recLen;
    std::string before(std::size_t(n) * len, '\0');
    readAt(m.file.fd, before.data(), before.size(), m.file.offsetOf(first), m.path);
    std::string after = before;
    std::string image;
    bool any = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        image.assign(before, i * len, len);
        if (!change(first + i, image)) continue;
        if (image.size() != len) throw TableError(m.path + ": record image of the wrong length");
        std::memcpy(after.data() + i * len, image.data(), len);
        any = true;
    }
    if (!any) return true;
    m.beforeChanging(first, n);
    m.writeRun(first, n, before, after);
    m.commitWrites();
    if (!m.atEof && m.recno >= first && m.recno - first < n) m.buf = after.substr((m.recno - first) * len, len);
    return true;
}

bool Table::isLocked() const {
    return !impl_->atEof && (impl_->exclusive || impl_->locked.count(impl_->recno) > 0);
}

void Table::unlock() {
    Impl& m = *impl_;
    if (m.atEof || !m.locked.count(m.recno)) return;
    m.commitWrites();
    ofdLock(m.file.fd, dbf::kLockBase + m.recno, 1, F_UNLCK, false, m.path);
    m.locked.erase(m.recno);
}

void Table::unlockAll() {
    Impl& m = *impl_;
    if (m.locked.empty()) return;
    m.commitWrites();
    ofdLock(m.file.fd, dbf::kLockBase + 1, 0, F_UNLCK, false, m.path);
    m.locked.clear();
}

bool Table::deleteRec() {
    Impl& m = *impl_;
    if (!m.mayChange()) return false;
    m.beforeChanging(m.recno);
    m.file.write("*", 1, m.file.offsetOf(m.recno));
    m.wrote(m.recno);
    m.buf[0] = '*';
    m.check(dbf::Checkpoint::Written);
    return true;
}

bool Table::deleted() const { return !impl_->atEof && impl_->view()[0] == '*'; }

void Table::pack() {
    Impl& m = *impl_;
    if (!m.exclusive) throw TableError(m.path + ": packing needs the table open exclusively");
    if (!dbf::finishIntentsOnDisk(m.directory()))
        throw TableError(m.path + ": another station's operation is in flight; the table cannot be packed");
    m.file.refreshCount();
    std::uint32_t kept = 0;
    int fd = -1;
    try {
        FileReplacement f(m.path);
        // Locked before it has its name, so no station can open it shared first.
        ofdLock(f.fd(), dbf::kOpenMark, 1, F_WRLCK, false, m.path);
        std::string out = m.header;
        out.reserve(std::size_t(1) << 21);
        off_t at = 0;
        m.file.forEach(1, m.file.count, [&](std::uint32_t, const char* rec) {
            if (rec[0] == '*') return;
            out.append(rec, m.file.recLen);
            ++kept;
            if (out.size() >= (std::size_t(1) << 20)) {
                f.write(out.data(), out.size(), at);
                at += off_t(out.size());
                out.clear();
            }
        });
        out += kEof;
        f.write(out.data(), out.size(), at);
        char stamp[7];
        stampHeader(stamp, kept);
        f.write(stamp, sizeof stamp, 1);
        f.commit();
        fd = f.release();
    } catch (const ReplaceError& e) {
        throw TableError(std::string(e.what()) + " while packing");
    }
    m.file.unmap();
    ::close(m.file.fd);
    m.file.fd = fd;
    m.file.identify();
    m.file.mapFile();
    m.locked.clear();
    // The old index files point at old record numbers: write them afresh.
    std::vector<std::pair<std::string, std::string>> rebuild;
    for (const auto& ix : m.indexes) rebuild.emplace_back(ix->path(), ix->key().expr);
    m.indexes.clear();
    for (const auto& [p, e] : rebuild)
        m.indexes.push_back(dbf::SrtIndex::create(p, e, m.file, m.defs, m.offsets));
    goTop();
    m.check(dbf::Checkpoint::Packed);
}

std::string Table::damageNote() const {
    Impl& m = *impl_;
    m.file.refreshCount();
    const dbf::FileShape s = m.file.shape();
    std::string note;
    auto add = [&](const std::string& part) { note += (note.empty() ? "" : "; ") + part; };
    if (s.declared > s.records)
        add("counted " + std::to_string(s.declared) + " records, held " + std::to_string(s.records));
    if (s.partial > 0) add("dropped a cut record (" + std::to_string(s.partial) + " bytes)");
    if (s.afterEnd > 0) add("dropped " + std::to_string(s.afterEnd) + " bytes after the end mark");
    return note;
}

bool Table::locate(const std::function<bool(const Table&)>& cond) {
    goTop();
    return cond && impl_->searchOn(*this, cond);
}

void Table::scan(const std::function<void(const Table&)>& fn) {
    Impl& m = *impl_;
    m.file.refreshCount();
    m.atBof = false;
    struct Done {
        Impl& m;
        ~Done() {
            m.scanRec = nullptr;
            m.toEof();
        }
    } done{m};
    m.file.forEach(1, m.file.count, [&](std::uint32_t r, const char* rec) {
        if (rec[0] == '*') return;
        m.scanRec = rec;
        m.recno = r;
        m.reachedDeleted = false;
        m.atEof = false;
        fn(*this);
    });
}

std::string Table::orderKey() const {
    const dbf::SrtIndex* ix = impl_->order();
    return ix && !impl_->atEof ? ix->key().of(impl_->view()) : std::string();
}

}  // namespace dk
