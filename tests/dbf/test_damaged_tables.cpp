// Table and index files damaged by a crash or written by other tools: the
// whole records open, bytes past the end mark are not records, the clean-up's
// pack writes a sound file, and an inconsistent index file is rebuilt
// instead of trusted or looped on.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include <unistd.h>

#include "support/test_dbf_support.h"
#include "dbf/table.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

constexpr std::size_t kHeaderLen = 32 * 5 + 1;  // firmFields(): four fields
constexpr std::size_t kRecLen = 37;

std::vector<std::string> firms(Table& t) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trimRight(t.str("CREDITFIRM")));
    return out;
}

Money sum(Table& t) {
    Money total = 0;
    t.scan([&](const Table& r) { total += r.num("AMOUNT"); });
    return total;
}

std::uint32_t headerCount(const std::string& bytes) {
    return std::uint32_t(std::uint8_t(bytes[4])) | std::uint32_t(std::uint8_t(bytes[5])) << 8;
}

// A table of three firms, then bent by one kind of damage.
struct Damage {
    const char* name;
    std::string (*bend)(const std::string& whole);
    std::vector<std::string> seen;  // firms the table shows
    Money total;                    // what a sum over it gives
    const char* note;               // part of what the clean-up says it dropped
};
// Shown by name where a test lists its parameter.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

std::string cutLastRecord(const std::string& w) { return w.substr(0, kHeaderLen + 2 * kRecLen + 20); }
std::string countAboveRecords(const std::string& w) {
    std::string b = w.substr(0, kHeaderLen + 2 * kRecLen) + "\x1A";
    return b;  // header still counts 3
}
std::string tailAfterEndMark(const std::string& w) {
    // Two ghost records' worth of bytes after the end mark, as another tool left them.
    std::string ghost = " GHOST     X          200000.00        ";
    ghost.resize(kRecLen, ' ');
    return w + ghost + ghost + "junk";
}
std::string sound(const std::string& w) { return w; }

const Damage kDamages[] = {
    {"sound", sound, {"A", "B", "C"}, 4020, ""},
    {"lastRecordCut", cutLastRecord, {"A", "B"}, 4010, "dropped a cut record (20 bytes)"},
    {"countAboveRecords", countAboveRecords, {"A", "B"}, 4010, "counted 3 records, held 2"},
    {"tailAfterEndMark", tailAfterEndMark, {"A", "B", "C"}, 4020, "dropped 78 bytes after the end mark"},
};

class DamagedTable : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedTable, OpensItsWholeRecordsAndPackWritesThemAlone) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A", "", 2000}, {"B", "", 2010}, {"C", "", 10}});
    const Damage& d = GetParam();
    spit("T.DKT", d.bend(slurp("T.DKT")));

    {
        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT", "creditfirm");  // missing: built from the table
        EXPECT_EQ(firms(*t), d.seen);
        EXPECT_EQ(sum(*t), d.total);
        EXPECT_EQ(t->recCount(), d.seen.size());
    }
    auto t = openTable("T.DKT", true);
    const std::string note = t->damageNote();
    if (*d.note) {
        EXPECT_NE(note.find(d.note), std::string::npos) << note;
    } else {
        EXPECT_EQ(note, "");
    }
    t->pack();
    t.reset();
    // Count, records and end mark written afresh: nothing else in the file.
    const std::string packed = slurp("T.DKT");
    EXPECT_EQ(packed.size(), kHeaderLen + d.seen.size() * kRecLen + 1);
    EXPECT_EQ(headerCount(packed), d.seen.size());
    EXPECT_EQ(packed.back(), '\x1A');
    auto again = openTable("T.DKT", true);
    EXPECT_EQ(firms(*again), d.seen);
    EXPECT_EQ(again->damageNote(), "");
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedTable, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedTable, AppendAfterGhostBytesKeepsThemOutOfTheTable) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A", "", 100}});
    spit("T.DKT", tailAfterEndMark(slurp("T.DKT")));
    {
        auto t = openTable("T.DKT", false);
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->put("CREDITFIRM", std::string("B")));
        ASSERT_TRUE(t->put("AMOUNT", Value::num(5)));
        t->unlockAll();
    }
    // Another station opening it now sees the two real records only.
    auto t = openTable("T.DKT", false);
    EXPECT_EQ(firms(*t), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(sum(*t), 105);
}

TEST(DamagedTable, CutShortInPlaceWhileOpenIsAnErrorNotAFault) {
    TempDir dir;
    std::vector<FirmRow> rows;
    for (int i = 0; i < 600; ++i) rows.push_back({"F" + std::to_string(i), "", Money(i)});
    makeFirmTable("T.DKT", rows);
    auto t = openTable("T.DKT", false);
    t->go(1);
    // Another program saves the file in place, shorter: the mapped pages past
    // its new end are gone.
    ASSERT_EQ(::truncate("T.DKT", 100), 0);
    EXPECT_THROW(t->go(500), TableError);
}

// ----------------------------------------------------------------------------
// Index files.

void setWord(const std::string& file, std::size_t at, std::uint32_t v) {
    std::string b = slurp(file);
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    spit(file, b);
}

std::uint32_t wordAt(const std::string& file, std::size_t at) {
    const std::string b = slurp(file);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b.at(at + std::size_t(i)));
    return v;
}

TEST(DamagedIndex, SupersededMarkOnTheCurrentFileIsRebuiltNotLoopedOn) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"C"}, {"A"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    setWord("T.SRT", 20, 1);
    auto t = openTable("T.DKT", false);
    t->setIndex("T.SRT", "creditfirm");
    EXPECT_EQ(firms(*t), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(wordAt("T.SRT", 20), 0u);
    // The key change that used to spin for ever.
    t->goTop();
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("D")));
    EXPECT_EQ(firms(*t), (std::vector<std::string>{"C", "D"}));
}

TEST(DamagedIndex, FileDamagedWhileOpenIsRebuiltAtTheNextKeyChange) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"C"}, {"A"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    auto t = openTable("T.DKT", false);
    t->setIndex("T.SRT", "creditfirm");
    setWord("T.SRT", 20, 1);  // the file we hold, not a newer one
    t->goTop();
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("B")));
    EXPECT_EQ(firms(*t), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(wordAt("T.SRT", 20), 0u);
    auto other = openTable("T.DKT", false);
    other->setIndex("T.SRT");
    EXPECT_EQ(firms(*other), (std::vector<std::string>{"B", "C"}));
}

TEST(DamagedIndex, UnusableFilesAreWrittenAfreshWhenTheKeyIsKnown) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"C", "2"}, {"A", "9"}, {"B", "1"}});
    Table::create("O.DKT", {{"ACCOUNT", FieldType::Char, 6}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("GOOD.SRT", "creditfirm");
        t->createIndex("ACCT.SRT", "account");
    }
    const std::string good = slurp("GOOD.SRT");
    struct Case { const char* name; std::string bytes; bool usable; } cases[] = {
        {"missing", "", false},
        {"junk", std::string(200, 'x'), false},
        {"cut", good.substr(0, good.size() - 3), false},
        {"header only", good.substr(0, 30), false},
        {"empty", "-", false},
        {"another key", slurp("ACCT.SRT"), true},  // a sound file, on the wrong key
    };
    for (const auto& c : cases) {
        std::filesystem::remove("T.SRT");
        if (!c.bytes.empty()) spit("T.SRT", c.bytes == "-" ? "" : c.bytes);
        auto t = openTable("T.DKT", false);
        if (!c.usable) {
            EXPECT_THROW(t->setIndex("T.SRT"), TableError) << c.name;  // no key known: refused
        }
        t->setIndex("T.SRT", "creditfirm");
        EXPECT_EQ(firms(*t), (std::vector<std::string>{"A", "B", "C"})) << c.name;
        t.reset();
        auto again = openTable("T.DKT", false);
        again->setIndex("T.SRT");  // the rebuilt file serves as it is
        EXPECT_EQ(firms(*again), (std::vector<std::string>{"A", "B", "C"})) << c.name;
    }
}

}  // namespace

namespace {

// A key expression is the file's own bytes: quoted in a message, they must
// not reach a terminal as a command (here: set the window title).
TEST(DamagedIndex, KeyExpressionOfACraftedFileIsQuotedVisibly) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}});
    openTable("T.DKT", true)->createIndex("T.SRT", "creditfirm");
    std::string b = slurp("T.SRT");
    b.replace(64, 10, std::string("\x1B]0;PWN\x07\x9B" "x"));
    spit("T.SRT", b);
    auto t = openTable("T.DKT", false);
    try {
        t->setIndex("T.SRT");
        ADD_FAILURE() << "opened";
    } catch (const TableError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("\"^[]0;PWN^G\\x9Bx\""), std::string::npos) << msg;
        for (char c : msg) EXPECT_FALSE(std::uint8_t(c) < 0x20 || c == 0x7F) << int(c);
    }
}

}  // namespace
