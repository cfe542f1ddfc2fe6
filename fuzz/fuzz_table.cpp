// A table file as any tool or a crash may leave it: open it shared, step
// through it both ways reading every field, change a record, append, delete,
// and see all of it from a second station;
// then open it alone, index it, pack it, and open what was written again.
// Whatever opened must stay consistent with the file's own bytes, and every
// file the engine writes must be a whole dBASE III table.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "dbf/table.h"

namespace dk {
namespace {

std::uint32_t get16(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// The file's records as its header lays them out.
struct Layout {
    std::uint32_t headerLen = 0, recLen = 0;
    std::string bytes;
    explicit Layout(const std::string& path) : bytes(fuzz::readFile(path)) {
        FUZZ_CHECK(bytes.size() >= 32);
        headerLen = get16(bytes, 8);
        recLen = get16(bytes, 10);
    }
    // Records 1..count lie inside the file, and these are not marked deleted.
    std::vector<std::uint32_t> visible(std::uint32_t count) const {
        FUZZ_CHECK(std::uint64_t(headerLen) + std::uint64_t(count) * recLen <= bytes.size());
        std::vector<std::uint32_t> out;
        for (std::uint32_t r = 1; r <= count; ++r)
            if (bytes[headerLen + std::size_t(r - 1) * recLen] != '*') out.push_back(r);
        return out;
    }
};

// Every field read three ways agrees, and is as wide as its field.
void readFields(const Table& t) {
    for (const FieldDef& f : t.fields()) {
        const std::string raw = t.str(f.name);
        FUZZ_CHECK(int(raw.size()) == f.width);
        if (t.eof()) FUZZ_CHECK(raw == std::string(raw.size(), ' '));
        const Value v = t.get(f.name);
        switch (f.type) {
        case FieldType::Char: FUZZ_CHECK(v.text() == raw); break;
        case FieldType::Numeric: FUZZ_CHECK(v.cents() == t.num(f.name)); break;
        case FieldType::Date: {
            const Date d = t.date(f.name);
            FUZZ_CHECK(v.date() == d);
            FUZZ_CHECK(Date::fromDtos(d.dtos()) == d);
            break;
        }
        case FieldType::Logical: FUZZ_CHECK(v.isBool()); break;
        }
    }
}

std::vector<std::uint32_t> walkForward(Table& t) {
    std::vector<std::uint32_t> seen;
    const std::uint32_t limit = t.recCount() + 1;
    for (t.goTop(); !t.eof(); t.skip(1)) {
        FUZZ_CHECK(seen.size() < limit);
        FUZZ_CHECK(!t.deleted());
        seen.push_back(t.recno());
        readFields(t);
    }
    readFields(t);
    return seen;
}

std::vector<std::uint32_t> walkBackward(Table& t) {
    std::vector<std::uint32_t> seen;
    const std::uint32_t limit = t.recCount() + 1;
    t.goBottom();
    if (t.eof()) return seen;
    for (;;) {
        FUZZ_CHECK(seen.size() < limit);
        seen.push_back(t.recno());
        t.skip(-1);
        if (t.bof()) break;
    }
    std::reverse(seen.begin(), seen.end());
    return seen;
}

// Stepping both ways in record order shows exactly the records the file
// does not mark deleted.
void checkFileOrder(Table& t) {
    const std::vector<std::uint32_t> expected = Layout(t.path()).visible(t.recCount());
    FUZZ_CHECK(walkForward(t) == expected);
    FUZZ_CHECK(walkBackward(t) == expected);
}

// Stepping in index order shows the same records, keys in ascending order.
// The key is the first field's bytes as the file holds them: a table in
// another code page is shown converted, and a byte that has no place in the
// screen's code page shows as '?', out of the file's order.
void checkIndexOrder(Table& t, std::size_t visible) {
    std::vector<std::uint32_t> seen = walkForward(t);
    FUZZ_CHECK(seen.size() == visible);
    const Layout file(t.path());
    const std::size_t width = std::size_t(t.fields().front().width);
    std::string prev;
    for (std::uint32_t r : seen) {
        const std::string k = file.bytes.substr(file.headerLen + std::size_t(r - 1) * file.recLen + 1, width);
        FUZZ_CHECK(k.size() == width);
        FUZZ_CHECK(prev <= k);
        prev = k;
    }
    FUZZ_CHECK(walkBackward(t) == seen);
    std::sort(seen.begin(), seen.end());
    FUZZ_CHECK(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
}

// A value of the field's type that every field of that type can hold.
Value sampleFor(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Char: return Value("FUZZ");
    case FieldType::Numeric: return Value::whole(7);
    case FieldType::Date: return Value(Date::fromYmd(1994, 6, 10));
    case FieldType::Logical: return Value(true);
    }
    return {};
}

// Writes a sample into the current record's first field under its lock.
void changeFirstField(Table& t) {
    if (t.eof()) return;
    const FieldDef f = t.fields().front();
    FUZZ_CHECK(t.rlock());
    const bool fits = t.put(f.name, sampleFor(f));
    if (f.type != FieldType::Numeric) FUZZ_CHECK(fits);
    const std::uint32_t r = t.recno();
    t.go(r);
    if (fits) FUZZ_CHECK(t.get(f.name) == (f.type == FieldType::Char ? Value(padRight("FUZZ", std::size_t(f.width)))
                                                                      : sampleFor(f)));
    t.unlock();
}

void sharedStation(const std::string& path) {
    bool busy = false;
    auto t = Table::open(path, false, busy);
    FUZZ_CHECK(t && !busy);
    // A second station, open all along, sees the change, the append and the deletion.
    auto other = Table::open(path, false, busy);
    FUZZ_CHECK(other && !busy);
    checkFileOrder(*t);
    t->goTop();
    changeFirstField(*t);
    const std::uint32_t before = t->recCount();
    FUZZ_CHECK(t->append());
    FUZZ_CHECK(t->recCount() == before + 1);
    FUZZ_CHECK(t->recno() == before + 1);
    readFields(*t);
    changeFirstField(*t);
    checkFileOrder(*other);
    t->goTop();
    if (!t->eof()) {
        FUZZ_CHECK(t->rlock());
        FUZZ_CHECK(t->deleteRec());
        t->unlock();
    }
    checkFileOrder(*t);
    checkFileOrder(*other);
}

// What pack wrote: the header's count, every record unmarked, the end mark.
void checkPacked(const std::string& path, std::uint32_t count) {
    const Layout l(path);
    FUZZ_CHECK(get32(l.bytes, 4) == count);
    FUZZ_CHECK(l.bytes.size() == std::size_t(l.headerLen) + std::size_t(count) * l.recLen + 1);
    FUZZ_CHECK(l.bytes.back() == 0x1A);
    FUZZ_CHECK(l.visible(count).size() == count);
}

void exclusiveStation(const std::string& path, const std::string& index) {
    bool busy = false;
    std::string key;
    std::size_t visible = 0;
    {
        auto t = Table::open(path, true, busy);
        FUZZ_CHECK(t && !busy);
        key = t->fields().front().name;
        visible = Layout(path).visible(t->recCount()).size();
        t->createIndex(index, key);
        checkIndexOrder(*t, visible);
        t->pack();
        FUZZ_CHECK(t->recCount() == visible);
        checkPacked(path, std::uint32_t(visible));
        checkIndexOrder(*t, visible);
    }
    auto t = Table::open(path, false, busy);
    FUZZ_CHECK(t && !busy);
    t->setIndex(index);
    checkIndexOrder(*t, visible);
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = dk::fuzz::emptyScratch();
    const std::string path = dir + "/FUZZ.DKT";
    dk::fuzz::writeFile(path, dk::fuzz::bytesOf(data, size));
    try {
        bool busy = false;
        dk::Table::open(path, false, busy);
    } catch (const dk::TableError&) {
        return 0;  // refused with a message: what a damaged file should get
    }
    // Once a file opened, the engine has taken it as a table: nothing after
    // this may fail.
    try {
        dk::sharedStation(path);
        dk::exclusiveStation(path, dir + "/FUZZ.SRT");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n*** an opened table failed later: %s\n", e.what());
        std::abort();
    }
    return 0;
}
