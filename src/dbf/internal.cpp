/*
 * Low-level pieces of the table engine: whole reads and writes at an offset that retry on
 * interrupts and report failures as TableError, open-file-description locks, and conversion of
 * numeric field text to and from Money cents. RecordFile keeps a read-only shared mapping of a
 * local table, so the header record count written by other processes can be watched cheaply.
 * refreshCount combines that count with the whole records the file holds, found from its size when
 * local or by probing reads when not, and countRecords then admits only records an append has
 * written. write marks the file dirty, and publish syncs it only when it is not local.
 * KeySpec::parse turns a "A+B" key expression into field offsets and widths.
 */
#include "dbf/internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cp437.h"
#include "os/crash_points.h"
#include "dbf/mapped_copy.h"
#include "os/share.h"

namespace dk::dbf {

std::string errnoText() { return std::strerror(errno); }

// OFD locks belong to the open file description, so l_pid must be 0; a lock held elsewhere gives
// false (only without wait), EINTR retries, and any other error throws.
bool ofdLock(int fd, off_t start, off_t len, short type, bool wait, const std::string& file) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        throw TableError(file + ": the file system refused a lock (" + errnoText() + ")");
    }
}

// Only debug builds check: a broken invariant prints the file and what, then aborts; with NDEBUG
// this does nothing.
void debugCheck([[maybe_unused]] bool ok, [[maybe_unused]] const std::string& file,
                [[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (ok) return;
    std::fprintf(stderr, "%s: table engine invariant broken: %s\n", file.c_str(), what);
    std::abort();
#endif
}

// pread may return fewer bytes than asked, so it loops; a return of 0 means the file ended before
// n bytes and is reported as truncation.
void readAt(int fd, void* buf, std::size_t n, off_t off, const std::string& file) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw TableError(file + ": read failed (" + errnoText() + ")");
        if (got == 0) throw TableError(file + ": file is shorter than expected (truncated)");
        p += got;
        n -= std::size_t(got);
        off += got;
    }
}

void dieBeforeWrite(int n) { dieAtCrashPoint(n); }

// A return of 0 is treated as a failure too, so the loop can never spin without progress.
void writeAt(int fd, const void* buf, std::size_t n, off_t off, const std::string& file) {
    crashPoint();
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, off);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw TableError(file + ": write failed (" + errnoText() + ")");
        p += put;
        n -= std::size_t(put);
        off += put;
    }
}

// Example: "  -12.345 " trims to "-12.345"; whole 12 gives 1200, fraction digits 3 and 4 add 34,
// and the third digit 5 adds 1, so the result is -1235. A blank field is 0; a lone "." or any
// stray character gives nullopt.
std::optional<Money> parseNumeric(std::string_view t) {
    const char* p = t.data();
    const char* e = p + t.size();
    while (p < e && (*p == ' ' || *p == '\0')) ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\0')) --e;
    if (p == e) return Money(0);
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        ++p;
    }
    std::int64_t whole = 0;
    int digits = 0;
    for (; p < e && unsigned(*p - '0') < 10; ++p, ++digits) {
        // At most 16 integer digits, so whole * 100 stays well inside int64.
        if (digits == 16) return std::nullopt;
        whole = whole * 10 + (*p - '0');
    }
    Money cents = whole * 100;
    if (p < e && *p == '.') {
        const char* f = ++p;
        while (p < e && unsigned(*p - '0') < 10) ++p;
        const auto n = p - f;
        digits += int(n);
        if (n >= 1) cents += (f[0] - '0') * 10;
        if (n >= 2) cents += f[1] - '0';
        if (n >= 3 && f[2] >= '5') cents += 1;  // half away from zero
    }
    if (p != e || digits == 0) return std::nullopt;
    return neg ? -cents : cents;
}

std::optional<std::string> formatNumeric(Money cents, int width, int decimals) {
    const bool neg = cents < 0;
    // Taking -(cents + 1) and then adding 1 gives the magnitude even for the most negative int64.
    std::uint64_t a = neg ? std::uint64_t(-(cents + 1)) + 1 : std::uint64_t(cents);
    if (decimals < 2) {
        // Round half away from zero to the field's decimals.
        const std::uint64_t unit = decimals == 1 ? 10 : 100;
        // Example: a = 1235 with 1 decimal: (1235 + 5) / 10 * 10 = 1240, giving "12.4"; with 0
        // decimals (1235 + 50) / 100 * 100 = 1200, giving "12".
        a = (a + unit / 2) / unit * unit;
    }
    std::string s = std::to_string(a / 100);
    if (decimals > 0) {
        s += '.';
        const std::uint64_t c = a % 100;
        s += char('0' + c / 10);
        if (decimals >= 2) s += char('0' + c % 10);
        for (int i = 2; i < decimals; ++i) s += '0';
    }
    // A value that rounds to zero gets no minus sign, so -4 cents with 0 decimals prints "0".
    if (neg && a != 0) s = "-" + s;
    // Text wider than the field gives nullopt rather than being cut; otherwise it is padded on the
    // left with spaces.
    if (int(s.size()) > width) return std::nullopt;
    return std::string(std::size_t(width) - s.size(), ' ') + s;
}

// Records the inode and the birth time in nanoseconds (0 when the file system does not report it),
// and whether the file lies on a local file system.
void RecordFile::identify() {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0)
        throw TableError(name + ": " + errnoText());
    local = fileSystemOf(fd).local;
    ino = sx.stx_ino;
    birth = (sx.stx_mask & STATX_BTIME)
                ? std::uint64_t(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec
                : 0;
}

namespace {

// The header's record count (bytes 4 to 7) as another process last wrote
// it; the fence keeps the read from being hoisted out of a loop.
bool sharedCount(const char* map, std::uint32_t& count) {
    std::atomic_thread_fence(std::memory_order_acquire);
    unsigned char p[4];
    if (!copyMapped(p, map + 4, sizeof p)) return false;
    count = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
            std::uint32_t(p[3]) << 24;
    return true;
}

}  // namespace

// The mapped count, when readable, is also saved in seenCount_, which countMoved compares against
// later; without it the header is read from the file.
std::uint32_t RecordFile::refreshCount() {
    std::uint32_t shared = 0;
    const bool mapReadable = map_ && sharedCount(map_, shared);
    if (mapReadable) seenCount_ = shared;
    const std::uint32_t counted = mapReadable ? seenCount_ : headerCount();
    if (!local) {
        count = countRecords(wholeRecordsByReading(fd, headerLen, recLen, counted, name), counted);
        return count;
    }
    count = countRecords(wholeRecords(), counted);
    return count;
}

// Example: header 98 bytes, records 50, file 300 bytes: (300 - 98) / 50 = 4 whole records; the 2
// bytes left over are not counted.
std::uint32_t RecordFile::wholeRecords() const {
    if (!local) return wholeRecordsByReading(fd, headerLen, recLen, headerCount(), name);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw TableError(name + ": " + errnoText());
    const std::uint64_t size = std::uint64_t(st.st_size);
    const std::uint64_t whole = size > headerLen ? (size - headerLen) / recLen : 0;
    return std::uint32_t(std::min<std::uint64_t>(whole, kMaxRecords));
}

namespace {

// True when the file holds every byte of record r (1-based).
bool holdsRecord(int fd, std::uint32_t headerLen, std::uint32_t recLen, std::uint32_t r, const std::string& file) {
    char last = 0;
    // The last byte of record r; a read of 0 bytes there means the file ends before it.
    const off_t at = off_t(headerLen) + off_t(r) * off_t(recLen) - 1;
    for (;;) {
        const ssize_t got = ::pread(fd, &last, 1, at);
        if (got >= 0) return got == 1;
        if (errno != EINTR) throw TableError(file + ": read failed (" + errnoText() + ")");
    }
}

}  // namespace

std::uint32_t wholeRecordsByReading(int fd, std::uint32_t headerLen, std::uint32_t recLen,
                                    std::uint32_t headerCount, const std::string& file) {
    // Record 0 always counts as held, which keeps the search below from ever needing to read
    // before the first record.
    const auto holds = [&](std::uint32_t r) { return r == 0 || holdsRecord(fd, headerLen, recLen, r, file); };
    // Records present lie in [lo, hi): grow hi from the count by doubling
    // steps (at the end of a sound table one read finds it), then halve.
    std::uint32_t lo = std::min(headerCount, kMaxRecords);
    std::uint32_t hi;
    // Example: header says 10 but 12 records exist: 10 and 11 hold, hi becomes 13, which fails;
    // halving tries 12, which holds, so 12 is returned. If record 10 is missing, the range becomes
    // [0, 10) and is halved.
    if (holds(lo)) {
        std::uint32_t step = 1;
        hi = lo + 1;
        while (hi <= kMaxRecords && holds(hi)) {
            lo = hi;
            hi = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(lo) + (step *= 2), kMaxRecords + 1ull));
        }
    } else {
        hi = lo;
        lo = 0;
    }
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        (holds(mid) ? lo : hi) = mid;
    }
    return lo;
}

// ESTALE is what a network file system returns for a handle whose file is gone.
bool vanished(int err) { return err == ENOENT || err == ESTALE; }

// On a non-local file a one-byte read tests the handle: only a vanished file gives false, and any
// other error still counts as open.
bool pinOpen(int fd) {
    if (fileSystemOf(fd).local) return true;
    char byte;
    for (;;) {
        if (::pread(fd, &byte, 1, 0) >= 0) return true;
        if (errno != EINTR) return !vanished(errno);
    }
}

void RecordFile::write(const void* buf, std::size_t n, off_t off) {
    // dirty is set before writing, so a write that fails part way still gets synced by publish.
    dirty = true;
    writeAt(fd, buf, n, off, name);
}

void RecordFile::publish() {
    if (!dirty) return;
    // A failed fdatasync throws before dirty is cleared, so a later publish tries again.
    if (!local && ::fdatasync(fd) != 0) throw TableError(name + ": " + errnoText());
    dirty = false;
}

bool RecordFile::countMoved() const {
    // Without a mapping every move asks the file system, as it must.
    std::uint32_t shared = 0;
    // Without a readable mapping this always answers true, so callers go back to the file.
    return !map_ || !sharedCount(map_, shared) || shared != seenCount_;
}

const char* RecordFile::mapped(std::uint32_t r) {
    const std::uint64_t end = std::uint64_t(offsetOf(r)) + recLen;
    // A record ending past the mapping triggers one remap; nullptr when the file is still too
    // short or cannot be mapped.
    if (end > mapLen_) remap();
    return end <= mapLen_ ? map_ + offsetOf(r) : nullptr;
}

// Maps the whole file as it stands. This program only replaces a table by a
// rename; a file another program cuts short in place is caught by copyMapped.
bool RecordFile::remap() {
    // Another machine's writes do not reach this machine's mapping.
    if (mapFailed_ || !local) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw TableError(name + ": " + errnoText());
    const std::size_t len = std::size_t(st.st_size);
    // The mapping only grows: a file no longer than the current mapping keeps it.
    if (len <= mapLen_) return map_ != nullptr;
    // The new mapping is made before the old one is dropped, so a failed mmap leaves the old one
    // in use; mapFailed_ then stops further tries until mapFile.
    void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        mapFailed_ = true;
        return false;
    }
    unmap();
    map_ = static_cast<const char*>(m);
    mapLen_ = len;
    guardMappedReads();
    return true;
}

void RecordFile::mapFile() {
    unmap();
    // Clearing mapFailed_ lets a fresh mapping be attempted.
    mapFailed_ = false;
    remap();
    refreshCount();
}

void RecordFile::unmap() {
    if (map_) ::munmap(const_cast<char*>(map_), mapLen_);
    map_ = nullptr;
    mapLen_ = 0;
}

std::uint32_t RecordFile::headerCount() const {
    unsigned char c[4];
    // Bytes 4 to 7 of the header, little-endian, read from the file rather than from the mapping.
    readAt(fd, c, sizeof c, 4, name);
    return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 |
           std::uint32_t(c[3]) << 24;
}

// The header's count, and past it only records an append has written but
// not yet counted: bytes after the end mark (0x1A) are not records, and a
// count above the whole records in the file is cut to them.
std::uint32_t RecordFile::countRecords(std::uint32_t whole, std::uint32_t headerCount) const {
    // Example: header 10, whole 12: the flag bytes of records 11 and 12 are read; if record 11
    // starts with 0x1A, 10 is returned. A header count of 12 or more is cut to 12.
    std::uint32_t n = headerCount;
    if (n >= whole) return whole;
    for (; n < whole; ++n) {
        char flag = 0;
        readAt(fd, &flag, 1, offsetOf(n + 1), name);
        if (flag == 0x1A) break;
    }
    return n;
}

// What lies in the file beside its records, for the clean-up to report.
FileShape RecordFile::shape() const {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw TableError(name + ": " + errnoText());
    FileShape s;
    const std::uint64_t size = std::uint64_t(st.st_size);
    s.declared = headerCount();
    s.records = count;
    const std::uint64_t end = std::uint64_t(offsetOf(count + 1));
    if (size <= end) return s;
    std::uint64_t rest = size - end;
    char mark = 0;
    readAt(fd, &mark, 1, off_t(end), name);
    // Whatever follows an end mark, or any tail of at least one record length, is reported as
    // lying after the end; a shorter tail without the mark is a partial record.
    if (mark == 0x1A) --rest;  // the end mark itself belongs to the file
    if (mark == 0x1A || rest >= recLen) s.afterEnd = rest;
    else s.partial = rest;
    return s;
}

void RecordFile::read(std::uint32_t first, std::uint32_t n, char* out) const {
    readAt(fd, out, std::size_t(n) * recLen, offsetOf(first), name);
}

KeySpec KeySpec::parse(const std::string& expr, const std::vector<FieldDef>& defs,
                       const std::vector<std::uint32_t>& offsets, const std::string& file) {
    KeySpec k;
    k.expr = expr;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = expr.find('+', start);
        // When no '+' remains, plus is npos and substr takes the rest of the expression; each name
        // is trimmed and upper-cased before matching.
        std::string name = upper(trimLeft(trimRight(expr.substr(start, plus - start))));
        int found = -1;
        // The search does not stop at a match, so if two fields share a name, the last one is
        // used.
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (defs[i].name == name) found = int(i);
        if (found < 0)
            throw TableError(file + ": key \"" + visibleText(expr) + "\" names " +
                             (name.empty() ? std::string("no field") : "a field " + visibleText(name)) +
                             " the table does not have");
        k.fields.push_back(found);
        k.parts.emplace_back(offsets[std::size_t(found)], std::uint32_t(defs[std::size_t(found)].width));
        // The key's length is the sum of its fields' widths, in the order they are named.
        k.len += std::uint32_t(defs[std::size_t(found)].width);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return k;
}

bool KeySpec::uses(int field) const {
    for (int f : fields)
        if (f == field) return true;
    return false;
}

std::string baseAlias(const std::string& path) {
    // With no '/', find_last_of gives npos and npos + 1 is 0, so the whole path is kept;
    // "/data/bills.dbf" gives "BILLS", and a name starting with its only dot keeps it.
    std::string base = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return upper(base);
}

}  // namespace dk::dbf
