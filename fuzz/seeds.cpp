// Writes the seed corpus: fuzz_seeds <corpus directory>. Real files as the
// program writes them, and the damaged forms crashes and other tools leave.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "store/saved_vars.h"
#include "store/tables.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/index_table.h"
#include "fuzz/intent_share.h"
#include "tests/support/intent_bytes.h"

namespace dk {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    fuzz::writeFile((dir / name).string(), bytes);
}

Value sample(const FieldDef& f, int n) {
    switch (f.type) {
    case FieldType::Char: return Value(f.name.substr(0, 3) + " " + std::to_string(n));
    case FieldType::Numeric: return Value::num(n * 12345 - 20000);
    case FieldType::Date: return Value(Date::fromYmd(1994, 6, 10 + n));
    case FieldType::Logical: return Value(n % 2 == 0);
    }
    return {};
}

// A table of these fields with rows records, every second one deleted when asked.
std::string table(const std::vector<FieldDef>& fields, int rows, bool deleteSome) {
    const std::string path = fuzz::emptyScratch() + "/SEED.DKT";
    Table::create(path, fields);
    bool busy = false;
    auto t = Table::open(path, true, busy);
    for (int n = 1; n <= rows; ++n) {
        t->append();
        for (const FieldDef& f : fields) t->put(f.name, sample(f, n));
        if (deleteSome && n % 2 == 0) t->deleteRec();
    }
    t.reset();
    return fuzz::readFile(path);
}

void tableSeeds(const fs::path& dir) {
    put(dir, "bills", table(billsTable().fields, 2, false));
    put(dir, "bills_empty", table(billsTable().fields, 0, false));
    put(dir, "subjects", table(subjectsTable().fields, 3, true));
    const std::string firms = table(firmsTable().fields, 3, false);
    put(dir, "firms", firms);
    put(dir, "firms_cut", firms.substr(0, firms.size() - 20));
    std::string counted = firms;
    counted[4] = 5;
    put(dir, "firms_count_high", counted);
    put(dir, "firms_after_end", firms + std::string(40, 'X'));
    // Code page 850, the second record's key led by bytes code page 437 has
    // no place for: shown as '?', they sort after the letters in the file.
    std::string cp850 = table(subjectsTable().fields, 3, false);
    cp850[29] = 0x02;
    const std::size_t headerLen = std::size_t(std::uint8_t(cp850[8]) | std::uint8_t(cp850[9]) << 8);
    const std::size_t recLen = std::size_t(std::uint8_t(cp850[10]) | std::uint8_t(cp850[11]) << 8);
    cp850.replace(headerLen + recLen + 1, 2, "\xff\xff");
    put(dir, "subjects_cp850", cp850);
    put(dir, "kinds", table({{"FLAG", FieldType::Logical, 1},
                             {"N0", FieldType::Numeric, 3},
                             {"N4", FieldType::Numeric, 12, 4},
                             {"WHEN", FieldType::Date, 8},
                             {"WIDE", FieldType::Char, 254}},
                            3, true));
}

void indexSeeds(const fs::path& dir) {
    const std::string scratch = fuzz::emptyScratch();
    const std::string path = scratch + "/T.DKT", index = scratch + "/T.SRT";
    for (const char* expr : {"name", "due", "name+due", "amount", "NAME+AMOUNT+DUE"}) {
        fuzz::writeIndexTable(path);
        bool busy = false;
        auto t = Table::open(path, true, busy);
        t->createIndex(index, expr);
        t.reset();
        std::string name = std::string("key_") + expr;
        for (char& c : name)
            if (c == '+') c = '_';
        put(dir, name, fuzz::readFile(index));
    }
    // Log entries after the base: a key change and an append.
    fuzz::writeIndexTable(path);
    bool busy = false;
    auto t = Table::open(path, false, busy);
    t->createIndex(index, "name");
    t->go(2);
    t->rlock();
    t->put("NAME", Value("ZZZ"));
    t->unlock();
    t->append();
    t->put("NAME", Value("AAA"));
    t->unlock();
    t.reset();
    put(dir, "logged", fuzz::readFile(index));
}

void savedVarSeeds(const fs::path& dir) {
    put(dir, "settings", encodeSavedVars({{"MVEDAYS", Value::whole(7)},
                                          {"MVEOWNER", Value(std::string(20, ' '))},
                                          {"MVECHECKIN", Value("Y")},
                                          {"MVECHKBAL", Value("N")}}));
    put(dir, "password", encodeSavedVars({{"MCOMPPASS", Value("ABCDEFGHIJKL")}}));
    put(dir, "only_end", std::string(1, char(26)));
    put(dir, "kinds", encodeSavedVars({{"WHEN", Value(Date::fromYmd(1994, 6, 10))},
                                       {"YES", Value(true)},
                                       {"NONE", Value()},
                                       {"MONEY", Value::num(-12345)}}));
    // Numbers of width 3 and of 6 with one decimal, as other programs save them.
    std::string narrow = encodeSavedVars({{"MVEDAYS", Value::whole(14)}, {"RATE", Value::num(1250)}});
    narrow[16] = 3;
    narrow[17] = 0;
    narrow[40 + 16] = 6;
    narrow[40 + 17] = 1;
    put(dir, "narrow_numbers", narrow);
    // A number past whole cents, and one with decimals but no width.
    std::string odd = encodeSavedVars({{"RATE", Value::num(-4125540099827752)}, {"DAYS", Value::whole(3)}});
    odd[32 + 8 + 16] = 0;
    odd[32 + 8 + 17] = 6;
    put(dir, "odd_numbers", odd);
}

void keySeeds(const fs::path& dir) {
    put(dir, "cursor", "\x1b[A\x1b[B\x1bOC\x1bOD\x1b[H\x1b[4~\x1b[1;5D");
    put(dir, "function", "\x1bOP\x1b[11~\x1b[[A\x1b[19~\x1b[21~\x1bO2P");
    put(dir, "alt_and_esc", "\x1b" "c\x1bh\x1b\x1b\x1b[\x1bO");
    put(dir, "text", "abc \xc3\xa9\xe2\x95\x90\xf0\x9f\x98\x80\x7f\x08\r\n\x01");
    put(dir, "broken", "\xc3\x1b[\xe2\x95 \x1b[999;999;999");
}

// Keys first, then the bytes the field set is drawn from (taken from the end).
void fieldSeeds(const fs::path& dir) {
    put(dir, "money", std::string("123.45\r\x18\x05-9\x03") + std::string("\x01\x02\x01\x01\x00", 5));
    put(dir, "dates", std::string("06101994\r13131994\r\x1c x\r") + std::string("\x02\x02\x02\x02\x03\x01", 6));
    put(dir, "text", std::string("hello World\x08\x07\x16xy\x19\x05\x13\x04\x01\x06") + std::string("\x00\x03\x00\x02\x00", 5));
}

// Text first (up to a backslash and a byte that is not one), then the keys.
void editorSeeds(const fs::path& dir) {
    put(dir, "crlf", std::string("first line\r\nsecond line is long enough to wrap around\r\n\\x") +
                         "abc\x0d\x18\x18\x08\x07\x19\x09\x16XY\x17" + std::string("\x01\x00\x05\x00\x14", 5));
    put(dir, "lf", std::string("one\ntwo\n\tthree\n\\x") + "\x03\x03\x12\x02\x1a\x1d\x1c q\x17" +
                       std::string("\x01\x00\x30\x05\x40", 5));
    put(dir, "empty", std::string("\\x") + "typed\x1b" + std::string("\x00\x00\x00\x00\x00", 5));
}

// The wrapping byte (0: announced with its checksum), then the entries as a
// station writes them, for the share of fuzz/intent_share.h: real
// operations, and names and sizes no station writes.
void intentSeeds(const fs::path& dir) {
    using testsupport::PlantedWrite;
    const std::uint32_t len = fuzz::intentShare().recLen;
    const std::string table = fuzz::kShareTable, index = fuzz::kShareIndex;
    std::string image(len, 'Q');
    image[0] = ' ';
    const auto seed = [&](const std::string& name, const std::vector<PlantedWrite>& writes, char wrap = 0) {
        put(dir, name, std::string(1, wrap) + testsupport::intentBody(writes));
    };
    seed("rewrite", {{table, 2, image, false, {index}}});
    seed("append", {{table, 6, image, true, {index}}});
    seed("rewrite_and_append", {{table, 1, image, false, {index}}, {table, 6, image, true, {index}}, {table, 7, image, true, {}}});
    seed("unannounced", {{table, 2, image, false, {index}}}, 1);
    seed("first_layout", {{table, 2, image, false, {}}}, 2);
    seed("raw", {{table, 2, image, false, {}}}, 3);
    seed("parent", {{"../VICTIM.DKT", 1, image, true, {}}});
    seed("not_a_table", {{"DUEKEEPP.DTA", 1, image, true, {}}});
    seed("index_as_table", {{index, 1, image, true, {}}});
    seed("itself", {{"DK-00000000F0221E55.JNL", 1, image, true, {}}});
    seed("short_image", {{table, 1, image.substr(1), false, {}}});
    seed("past_the_end", {{table, 9, image, true, {}}});
}

}  // namespace
}  // namespace dk

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    dk::tableSeeds(corpus / "table");
    dk::indexSeeds(corpus / "index");
    dk::savedVarSeeds(corpus / "savedvars");
    dk::keySeeds(corpus / "keyparser");
    dk::fieldSeeds(corpus / "fieldinput");
    dk::editorSeeds(corpus / "editor");
    dk::intentSeeds(corpus / "intent");
    return 0;
}
