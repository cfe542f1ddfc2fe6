// An index file as a crash, a copy or another tool may leave it, opened on a
// sound table: once as it is, once stamped as if it had been made for this
// very table file (so it is trusted without the key-by-key check). Stepping
// must show every record that is not deleted exactly once and end; when the
// key is known, in ascending key order. A key change, an append and a second
// station reading the changes must keep it so.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/index_table.h"
#include "dbf/table.h"

namespace dk {
namespace {

// The table's bytes, written once.
const std::string& tableBytes() {
    static const std::string bytes = [] {
        const std::string path = fuzz::emptyScratch() + "/SEED.DKT";
        fuzz::writeIndexTable(path);
        return fuzz::readFile(path);
    }();
    return bytes;
}

std::uint32_t get32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}
void put64(std::string& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The key expression the file names, as field names; empty when it is not
// plainly made of this table's fields (the order is then not checked).
std::vector<std::string> keyFields(std::string_view srt) {
    if (srt.size() < 64) return {};
    const std::uint32_t len = get32(srt, 40);
    if (len == 0 || len > 64 || srt.size() < 64 + std::size_t(len)) return {};
    std::vector<std::string> names;
    std::string expr = upper(srt.substr(64, len));
    for (std::size_t from = 0;;) {
        const std::size_t plus = expr.find('+', from);
        const std::string name = expr.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        if (std::none_of(fuzz::indexTableFields().begin(), fuzz::indexTableFields().end(), [&](const FieldDef& f) { return f.name == name; }))
            return {};
        names.push_back(name);
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    return names;
}

std::string keyOf(const Table& t, const std::vector<std::string>& fields) {
    std::string k;
    for (const std::string& f : fields) k += t.str(f);  // the stored bytes, as the index keys them
    return k;
}

// Records not marked deleted, read from the table's bytes.
std::vector<std::uint32_t> visibleRecords(const Table& t) {
    const std::string b = fuzz::readFile(t.path());
    const std::uint32_t headerLen = get32(b, 8) & 0xFFFF, recLen = get32(b, 10) & 0xFFFF;
    std::vector<std::uint32_t> out;
    for (std::uint32_t r = 1; r <= t.recCount(); ++r)
        if (b[headerLen + std::size_t(r - 1) * recLen] != '*') out.push_back(r);
    return out;
}

void checkOrder(Table& t, const std::vector<std::string>& key) {
    std::vector<std::uint32_t> seen;
    const std::uint32_t limit = t.recCount() + 1;
    std::string prev;
    for (t.goTop(); !t.eof(); t.skip(1)) {
        FUZZ_CHECK(seen.size() < limit);
        FUZZ_CHECK(!t.deleted());
        seen.push_back(t.recno());
        if (key.empty()) continue;
        const std::string k = keyOf(t, key);
        FUZZ_CHECK(prev <= k);
        prev = k;
    }
    std::vector<std::uint32_t> back;
    t.goBottom();
    while (!t.eof()) {
        FUZZ_CHECK(back.size() < limit);
        back.push_back(t.recno());
        t.skip(-1);
        if (t.bof()) break;
    }
    std::reverse(back.begin(), back.end());
    FUZZ_CHECK(back == seen);
    std::sort(seen.begin(), seen.end());
    FUZZ_CHECK(seen == visibleRecords(t));
}

// One run on a fresh copy of the table with the index bytes given.
void run(const std::string& srt, bool stampIt, bool checkKeys) {
    const std::string dir = fuzz::emptyScratch();
    const std::string table = dir + "/T.DKT", index = dir + "/T.SRT";
    fuzz::writeFile(table, tableBytes());
    std::string bytes = srt;
    if (stampIt) {
        struct statx sx {};
        FUZZ_CHECK(::statx(AT_FDCWD, table.c_str(), 0, STATX_INO | STATX_BTIME, &sx) == 0);
        const std::uint64_t birth =
            (sx.stx_mask & STATX_BTIME) ? std::uint64_t(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec : 0;
        put64(bytes, 32, sx.stx_ino);
        put64(bytes, 44, birth);
    }
    fuzz::writeFile(index, bytes);

    const std::vector<std::string> key = checkKeys ? keyFields(bytes) : std::vector<std::string>{};
    bool busy = false;
    auto t = Table::open(table, false, busy);
    FUZZ_CHECK(t && !busy);
    try {
        t->setIndex(index);
    } catch (const TableError&) {
        return;  // refused with a message
    }
    checkOrder(*t, key);

    // A key change and an append, then what a second station sees of them.
    t->go(2);
    FUZZ_CHECK(t->rlock());
    FUZZ_CHECK(t->put("NAME", Value("ZZZ")));
    FUZZ_CHECK(t->put("DUE", Value(Date::fromYmd(1990, 1, 1))));
    t->unlock();
    checkOrder(*t, key);
    FUZZ_CHECK(t->append());
    FUZZ_CHECK(t->put("NAME", Value("AAA")));
    t->unlock();
    checkOrder(*t, key);

    auto other = Table::open(table, false, busy);
    FUZZ_CHECK(other && !busy);
    other->setIndex(index);
    checkOrder(*other, key);
    t->go(5);
    FUZZ_CHECK(t->rlock());
    FUZZ_CHECK(t->put("NAME", Value("MMM")));
    t->unlock();
    checkOrder(*other, key);
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string srt(dk::fuzz::bytesOf(data, size));
    try {
        // As it came, the index is checked against the table key by key, so
        // its order must be the table's. Stamped, it is trusted: the stored
        // keys may then disagree with the table, but never loop or crash.
        dk::run(srt, false, true);
        if (srt.size() >= 64) dk::run(srt, true, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n*** an index that opened failed later: %s\n", e.what());
        std::abort();
    }
    return 0;
}
