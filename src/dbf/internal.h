// Pieces shared by the table and index code of the engine: byte-range locks,
// whole-buffer file I/O, field text codecs and key expressions.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/table.h"

namespace dk::dbf {

// Lock offsets: past any real file size and below 2^31, so file servers
// honour them. The open marker is read-locked by a shared open and
// write-locked by an exclusive one.
constexpr off_t kOpenMark = 999'999'000;
constexpr off_t kLockBase = 1'000'000'000;  // append lock; + recno: record lock
constexpr std::uint32_t kMaxRecords = 1'000'000'000;

// F_OFD_SETLK(W) on [start, start+len). True when granted (or released);
// false when another open file holds a conflicting lock. Other failures
// throw TableError naming file.
bool ofdLock(int fd, off_t start, off_t len, short type, bool wait, const std::string& file);

// True when a lock of another open file conflicts with a write lock on
// [start, start+len) (F_OFD_GETLK); throws TableError naming file when the
// file system refuses to say.
bool ofdHeldElsewhere(int fd, off_t start, off_t len, const std::string& file);

// The engine's one wait: calls attempt until it succeeds or limit has
// passed, pausing 50 us after the first refusal and twice as long after each
// next one up to 1 ms, so a lock held for microseconds costs microseconds and
// one held for long costs little processor time. False when the time ran out.
bool retryFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& attempt);

// Whole reads and writes; throw TableError naming file on failure.
void readAt(int fd, void* buf, std::size_t n, off_t off, const std::string& file);
void writeAt(int fd, const void* buf, std::size_t n, off_t off, const std::string& file);
std::string errnoText();
// Crash tests: the process ends at once, as a kill would, instead of making
// its n-th file write (or file replacement step) from now (0: never).
void dieBeforeWrite(int n);

// Debug builds (no NDEBUG): an engine invariant. When ok is false the
// program ends at once, naming the file and what broke, before a wrong
// order or count can reach a file. Release builds do nothing.
void debugCheck(bool ok, const std::string& file, const char* what);

// Numeric field text to cents, exact (more than two decimals rounds half
// away from zero). Blank reads as 0; text that is not a number gives nullopt.
std::optional<Money> parseNumeric(std::string_view text);
// Cents as a right-aligned field text; nullopt when the value does not fit
// (the field then keeps its old contents rather than asterisks).
std::optional<std::string> formatNumeric(Money cents, int width, int decimals);

// A table file's records against what its header and size say.
struct FileShape {
    std::uint32_t declared = 0;  // the header's record count
    std::uint32_t records = 0;   // whole records taken as the table
    std::uint64_t partial = 0;   // bytes of a record cut short at the end
    std::uint64_t afterEnd = 0;  // bytes after the end mark, or past the records without one
};

// The record side of a table as the index code sees it.
struct RecordFile {
    int fd = -1;
    std::string name;  // for messages
    std::uint32_t headerLen = 0;
    std::uint32_t recLen = 0;
    // Which file object fd is: the inode and its birth time in nanoseconds
    // (0 where the file system keeps none). A copy is another object.
    std::uint64_t ino = 0;
    std::uint64_t birth = 0;
    std::uint32_t count = 0;

    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile() { unmap(); }

    // Also decides whether the file's own caches can be trusted (local).
    void identify();
    // One page cache for every station: the mapping and the file size are
    // current. Otherwise (a network or FUSE share) records, counts and sizes
    // are read from the file under their lock, and writes reach the server
    // before a lock covering them goes (publish).
    bool local = true;
    // Written since the last sync.
    bool dirty = false;
    // An intent's witness written since the last sync, left for the next
    // one (see Intent): not synced when its lock goes, but at the close.
    bool witness = false;
    void write(const void* buf, std::size_t n, off_t off);
    // Before giving back a lock under which this station wrote: on a share
    // the writes reach the server first, so the next holder, on any machine,
    // reads them. Costs nothing on a local file system.
    void publish();

    // Record count from the header and the file size (another station may
    // have appended).
    std::uint32_t refreshCount();
    // True when the header's record count differs from the one seen at the
    // last refresh: an append elsewhere. Read from the shared mapping, so it
    // costs no system call.
    bool countMoved() const;
    // Record r (1..count) as the file holds it now, through a shared
    // read-only mapping of the file (the page cache itself, so never stale);
    // nullptr when the file cannot be mapped (the caller reads instead).
    const char* mapped(std::uint32_t r);
    // Records first..last in place in the mapping (read them inside
    // readMapped); nullptr when the mapping does not hold them all.
    const char* mappedRecords(std::uint32_t first, std::uint32_t last) {
        return first <= last && mapped(last) ? mapped(first) : nullptr;
    }
    // Asks the processor to start fetching record r from the mapping (no
    // fault, no system call; nothing without a mapping that holds it).
    // Always inlined: GCC 12 splits a guarded inline function apart, takes
    // the part holding only prefetches for one without effect and drops it.
    [[gnu::always_inline]] void prefetch(std::uint32_t r) const {
        const std::uint64_t at = std::uint64_t(offsetOf(r));
        if (!map_ || at + recLen > mapLen_) return;
        for (std::uint64_t line = at & ~std::uint64_t(63); line < at + recLen; line += 64)
            __builtin_prefetch(map_ + line);
    }
    // Our own append wrote the header count.
    void sawCount(std::uint32_t headerCount) { seenCount_ = headerCount; }
    // (Re)maps fd as it stands now: after opening it and after a pack
    // replaced it. Then refreshes the count.
    void mapFile();
    void unmap();
    std::uint32_t headerCount() const;  // read from the file
    // Whole records the file holds: from its size on a local file system, by
    // reading on a share (another client's size may be cached for a second).
    std::uint32_t wholeRecords() const;
    std::uint32_t countRecords(std::uint32_t whole, std::uint32_t headerCount) const;
    FileShape shape() const;
    off_t offsetOf(std::uint32_t recno) const {
        return off_t(headerLen) + off_t(recno - 1) * off_t(recLen);
    }
    // Records first .. first+n-1 into out (n * recLen bytes).
    void read(std::uint32_t first, std::uint32_t n, char* out) const;
    // Calls fn(recno, bytes) for records first..last, reading large blocks.
    template <class Fn>
    void forEach(std::uint32_t first, std::uint32_t last, Fn fn) const {
        if (first > last) return;
        const std::uint32_t perBlock = std::max<std::uint32_t>(1, (1u << 17) / recLen);  // stays in cache
        std::string block;
        for (std::uint32_t r = first; r <= last;) {
            const std::uint32_t n = std::min<std::uint32_t>(perBlock, last - r + 1);
            block.resize(std::size_t(n) * recLen);
            read(r, n, block.data());
            for (std::uint32_t i = 0; i < n; ++i) fn(r + i, block.data() + std::size_t(i) * recLen);
            r += n;
        }
    }

private:
    bool remap();
    const char* map_ = nullptr;
    std::size_t mapLen_ = 0;
    bool mapFailed_ = false;
    std::uint32_t seenCount_ = 0;
};

// A key expression: field names joined by "+"; the key is the fields' stored
// bytes side by side (character fields full width, dates as YYYYMMDD).
struct KeySpec {
    std::string expr;
    std::vector<int> fields;  // field numbers
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;  // offset in record, width
    std::uint32_t len = 0;

    // Throws TableError naming file when a name is not a field of the table.
    static KeySpec parse(const std::string& expr, const std::vector<FieldDef>& defs,
                         const std::vector<std::uint32_t>& offsets, const std::string& file);
    void build(const char* rec, char* out) const {
        for (const auto& [off, w] : parts) {
            std::copy(rec + off, rec + off + w, out);
            out += w;
        }
    }
    std::string of(const char* rec) const {
        std::string k(len, ' ');
        build(rec, k.data());
        return k;
    }
    bool uses(int field) const;
};

// Whole records (up to kMaxRecords) in a table file, found by reading: the
// largest n whose record n is all there, starting from the header's count.
std::uint32_t wholeRecordsByReading(int fd, std::uint32_t headerLen, std::uint32_t recLen,
                                    std::uint32_t headerCount, const std::string& file);
// The file went away under its descriptor: removed, or (over a share) stale.
bool vanished(int err);
// After open, before the first lock on fd: on a share reads a byte, so the
// server has the file open now. A GlusterFS client defers an open until the
// file is used and was seen to hang for good on a lock taken through such an
// open of a file another machine removed meanwhile. False when the file went
// away (vanished); the caller takes it for gone. Nothing on a local disk.
bool pinOpen(int fd);

// Base name in upper case without the extension: the table's alias.
std::string baseAlias(const std::string& path);

}  // namespace dk::dbf
