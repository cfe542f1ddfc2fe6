// Table engine semantics: moves, end and beginning flags, deleted records,
// fields, index order, pack, locate.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "store/tables.h"
#include "dbf/internal.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

Date d(int y, int m, int dd) { return Date::fromYmd(y, m, dd); }

// ----------------------------------------------------------------------------
// Moves over tables of several shapes, natural order.

struct ShapeCase {
    const char* name;
    std::vector<bool> deleted;             // one entry a record
    std::vector<std::uint32_t> visible;    // what moves meet, in order
};
// Shown by name where a test lists its parameter.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, MovesPassOverDeletedAndStopAtTheEnds) {
    TempDir dir;
    const ShapeCase& c = GetParam();
    std::vector<FirmRow> rows;
    for (std::size_t i = 0; i < c.deleted.size(); ++i)
        rows.push_back({"F" + std::to_string(i + 1), "A", Money(100 * (i + 1)), d(2024, 1, 1), c.deleted[i]});
    makeFirmTable("T.DKT", rows);
    auto t = openTable("T.DKT", false);
    const std::uint32_t count = std::uint32_t(c.deleted.size());
    EXPECT_EQ(t->recCount(), count);

    // Forward and backward walks meet exactly the visible records.
    EXPECT_EQ(walkForward(*t), c.visible);
    std::vector<std::uint32_t> back(c.visible.rbegin(), c.visible.rend());
    EXPECT_EQ(walkBackward(*t), back);

    // At the end: record count + 1, every field blank.
    t->goBottom();
    t->skip(1);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recno(), count + 1);
    EXPECT_EQ(t->str("CREDITFIRM"), std::string(10, ' '));
    EXPECT_EQ(t->num("AMOUNT"), 0);
    EXPECT_TRUE(t->date("DUEDATE").blank());
    EXPECT_FALSE(t->deleted());
    t->skip(1);  // further forward stays at the end
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recno(), count + 1);

    // Back from the end reaches the last visible record.
    t->skip(-1);
    if (c.visible.empty()) {
        EXPECT_TRUE(t->eof());
        EXPECT_TRUE(t->bof());
    } else {
        EXPECT_FALSE(t->eof());
        EXPECT_EQ(t->recno(), c.visible.back());
    }

    // Before the first: stays on it with the beginning flag.
    t->goTop();
    if (c.visible.empty()) {
        EXPECT_TRUE(t->eof());
        EXPECT_TRUE(t->bof());
        EXPECT_EQ(t->recno(), count + 1);
    } else {
        EXPECT_FALSE(t->bof());
        t->skip(-1);
        EXPECT_TRUE(t->bof());
        EXPECT_FALSE(t->eof());
        EXPECT_EQ(t->recno(), c.visible.front());
        EXPECT_EQ(t->str("CREDITFIRM"), padRight("F" + std::to_string(c.visible.front()), 10));
        t->skip(1);  // a forward step clears the flag
        EXPECT_FALSE(t->bof());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Shapes,
    ::testing::Values(ShapeCase{"empty", {}, {}},
                      ShapeCase{"one", {false}, {1}},
                      ShapeCase{"oneDeleted", {true}, {}},
                      ShapeCase{"allDeleted", {true, true, true}, {}},
                      ShapeCase{"mostlyDeleted", {true, true, true, false, true, true, true, true, false, true}, {4, 9}},
                      ShapeCase{"edgesDeleted", {true, false, false, true}, {2, 3}},
                      ShapeCase{"none", {false, false, false}, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Engine, GoReachesADeletedRecordAndStepsOnFromIt) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B", "", 0, {}, true}, {"C"}});
    auto t = openTable("T.DKT", false);
    t->go(2);
    EXPECT_EQ(t->recno(), 2u);
    EXPECT_TRUE(t->deleted());
    t->skip(1);
    EXPECT_EQ(t->recno(), 3u);
    t->go(2);
    t->skip(-1);
    EXPECT_EQ(t->recno(), 1u);
    EXPECT_FALSE(t->bof());
    t->go(4);  // past the last record: the end
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recno(), 4u);
    t->go(0);
    EXPECT_TRUE(t->eof());
}

// ----------------------------------------------------------------------------
// Fields.

TEST(Engine, FieldsReadBackWhatWasWritten) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"X"}});
    auto t = openTable("T.DKT", true);
    t->goTop();
    struct Case { Money cents; bool fits; std::string text; } nums[] = {
        {0, true, "        0.00"},
        {1, true, "        0.01"},
        {-1, true, "       -0.01"},
        {123456789, true, "  1234567.89"},
        {-9999999999, true, "-99999999.99"},
        {99999999999, true, "999999999.99"},
        {-99999999999, false, ""},
        {100000000000, false, ""},
    };
    for (const Case& c : nums) {
        ASSERT_TRUE(t->put("AMOUNT", Value::num(42)));
        EXPECT_EQ(t->put("AMOUNT", Value::num(c.cents)), c.fits) << c.cents;
        EXPECT_EQ(t->num("AMOUNT"), c.fits ? c.cents : 42) << c.cents;
        if (c.fits) {
            EXPECT_EQ(t->str("AMOUNT"), c.text);
        }
    }
    // Text is cut or padded to the width; names in any case.
    ASSERT_TRUE(t->put("creditfirm", std::string("ABCDEFGHIJKLMNOP")));
    EXPECT_EQ(t->str("CREDITFIRM"), "ABCDEFGHIJ");
    ASSERT_TRUE(t->put("CreditFirm", std::string("\x81" "ber")));
    EXPECT_EQ(t->get("CREDITFIRM"), Value(std::string("\x81" "ber      ")));
    ASSERT_TRUE(t->put("DUEDATE", d(2024, 2, 29)));
    EXPECT_EQ(t->str("DUEDATE"), "20240229");
    EXPECT_EQ(t->date("DUEDATE"), d(2024, 2, 29));
    ASSERT_TRUE(t->put("DUEDATE", Date()));
    EXPECT_EQ(t->str("DUEDATE"), "        ");
    // Nil blanks any field; a value of the wrong kind is refused loudly.
    ASSERT_TRUE(t->put("AMOUNT", Value()));
    EXPECT_EQ(t->str("AMOUNT"), std::string(12, ' '));
    EXPECT_EQ(t->get("AMOUNT"), Value::num(0));
    EXPECT_THROW(t->put("AMOUNT", std::string("12")), TableError);
    EXPECT_THROW(t->get("NOSUCH"), TableError);

    // All of it is on disk: a second opening reads the same.
    ASSERT_TRUE(t->put("AMOUNT", Value::num(-250)));
    t.reset();
    auto again = openTable("T.DKT", false);
    EXPECT_EQ(again->num("AMOUNT"), -250);
    EXPECT_EQ(again->str("CREDITFIRM"), "\x81" "ber      ");
}

TEST(Engine, NumericTextIsExactToTheCent) {
    struct Case { const char* text; std::optional<Money> cents; } cases[] = {
        {"        0.00", 0},       {"            ", 0},     {"  1234567.89", 123456789},
        {"       -0.01", -1},      {"   12.5", 1250},       {"12", 1200},
        {"  -.50", -50},           {" 1.005", 101},         {" 1.004", 100},
        {"99999999999999.99", 9999999999999999}, {"************", std::nullopt},
        {"1.2.3", std::nullopt},   {"-", std::nullopt},     {"12 3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dbf::parseNumeric(c.text), c.cents) << c.text;
    // 0.1 + 0.2 style sums never drift: every cent value survives a round trip.
    for (Money m = -100000; m <= 100000; m += 7) {
        auto t = dbf::formatNumeric(m, 12, 2);
        ASSERT_TRUE(t);
        EXPECT_EQ(dbf::parseNumeric(*t), m);
    }
    EXPECT_EQ(dbf::formatNumeric(150, 5, 0), std::optional<std::string>("    2"));
    EXPECT_EQ(dbf::formatNumeric(-149, 5, 0), std::optional<std::string>("   -1"));
    EXPECT_EQ(dbf::formatNumeric(-40, 5, 0), std::optional<std::string>("    0"));
    EXPECT_EQ(dbf::formatNumeric(1234, 4, 2), std::nullopt);
}

// ----------------------------------------------------------------------------
// Index order.

TEST(Engine, IndexOrdersByKeyWithTiesInRecordOrder) {
    TempDir dir;
    makeFirmTable("T.DKT", {
                           {"BETA", "2", 0, d(2024, 3, 1)},
                           {"ALPHA", "9", 0, d(2024, 1, 5)},
                           {"BETA", "1", 0, {}},
                           {"GAMMA", "1", 0, d(2023, 12, 31), true},
                           {"ALPHA", "9", 0, d(2024, 1, 5)},
                           {"ALPHA", "1", 0, d(2025, 1, 1)},
                       });
    auto t = openTable("T.DKT", false);
    struct Case { const char* file; const char* expr; std::vector<std::uint32_t> order; } cases[] = {
        {"F.SRT", "creditfirm", {2, 5, 6, 1, 3}},
        {"FA.SRT", "CreditFirm + Account", {6, 2, 5, 3, 1}},
        {"D.SRT", "duedate", {3, 2, 5, 1, 6}},  // blank date first
    };
    for (const auto& c : cases) {
        t->createIndex(c.file, c.expr);
        EXPECT_EQ(walkForward(*t), c.order) << c.expr;
        std::vector<std::uint32_t> back(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(walkBackward(*t), back) << c.expr;
    }
    // Opened again from its file, the order is the same.
    for (const auto& c : cases) {
        t->clearIndexes();
        t->setIndex(c.file);
        EXPECT_EQ(walkForward(*t), c.order) << c.file;
    }
    EXPECT_THROW(t->createIndex("X.SRT", "creditfirm+nosuch"), TableError);
}

TEST(Engine, IndexFollowsKeyChangesAndAppends) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"BETA"}, {"DELTA"}, {"FOXTROT"}});
    auto t = openTable("T.DKT", false);
    t->createIndex("F.SRT", "creditfirm");
    // A changed key moves the record; stepping goes on from its new place.
    t->go(3);
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("CHARLIE")));
    t->unlock();
    t->skip(1);
    EXPECT_EQ(t->str("CREDITFIRM"), padRight("DELTA", 10));
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 3, 2}));
    // An appended record is blank, locked for us, and sorts first until filled.
    ASSERT_TRUE(t->append());
    EXPECT_EQ(t->recno(), 4u);
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{4, 1, 3, 2}));
    t->go(4);
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("ECHO")));
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 3, 2, 4}));
    // Another opening of the index file sees the same order.
    auto other = openTable("T.DKT", false);
    other->setIndex("F.SRT");
    EXPECT_EQ(walkForward(*other), (std::vector<std::uint32_t>{1, 3, 2, 4}));
}

TEST(Engine, AnIndexFileWrittenAfreshElsewhereIsPickedUp) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"B", "1"}, {"A", "2"}, {"C", "0"}});
    auto holder = openTable("T.DKT", false);
    auto writer = openTable("T.DKT", false);
    writer->createIndex("T.SRT", "creditfirm");
    holder->setIndex("T.SRT");
    EXPECT_EQ(walkForward(*holder), (std::vector<std::uint32_t>{2, 1, 3}));
    // The file is replaced by one on another key: the holder's next move uses it.
    writer->createIndex("T.SRT", "account");
    EXPECT_EQ(walkForward(*holder), (std::vector<std::uint32_t>{3, 1, 2}));
    // And a change logged to the new file reaches it too.
    writer->go(2);
    ASSERT_TRUE(writer->rlock());
    ASSERT_TRUE(writer->put("ACCOUNT", std::string("0")));
    EXPECT_EQ(walkForward(*holder), (std::vector<std::uint32_t>{2, 3, 1}));
}

// ----------------------------------------------------------------------------
// Locks seen from one process: two openings are two stations.

TEST(Engine, ChangesInASharedTableNeedTheRecordLock) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    auto t = openTable("T.DKT", false);
    t->go(1);
    EXPECT_FALSE(t->put("CREDITFIRM", std::string("Z")));
    EXPECT_FALSE(t->deleteRec());
    EXPECT_EQ(t->str("CREDITFIRM"), padRight("A", 10));
    ASSERT_TRUE(t->rlock());
    EXPECT_TRUE(t->rlock());  // held already
    EXPECT_TRUE(t->put("CREDITFIRM", std::string("Z")));
    t->unlock();
    EXPECT_FALSE(t->put("CREDITFIRM", std::string("Y")));
    t->goBottom();
    t->skip(1);
    EXPECT_FALSE(t->rlock());  // nothing to lock at the end
    EXPECT_FALSE(t->put("CREDITFIRM", std::string("Y")));
    auto check = openTable("T.DKT", false);
    EXPECT_EQ(check->str("CREDITFIRM"), padRight("Z", 10));
}

TEST(Engine, OpenModesAndLocksBetweenTwoOpenings) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    bool busy = false;
    auto a = Table::open("T.DKT", false, busy);
    ASSERT_TRUE(a);
    auto b = Table::open("T.DKT", false, busy);
    ASSERT_TRUE(b);
    EXPECT_FALSE(busy);
    EXPECT_EQ(Table::open("T.DKT", true, busy), nullptr);
    EXPECT_TRUE(busy);

    a->go(2);
    b->go(2);
    ASSERT_TRUE(a->rlock());
    EXPECT_FALSE(b->rlock());
    b->go(1);
    EXPECT_TRUE(b->rlock());  // another record is free
    a->unlockAll();
    b->go(2);
    EXPECT_TRUE(b->rlock());

    b.reset();
    a.reset();
    auto x = Table::open("T.DKT", true, busy);
    ASSERT_TRUE(x);
    EXPECT_EQ(Table::open("T.DKT", false, busy), nullptr);
    EXPECT_TRUE(busy);
}

TEST(Engine, RecordsAppendedElsewhereAreCountedAndVisible) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}});
    auto a = openTable("T.DKT", false);
    auto b = openTable("T.DKT", false);
    ASSERT_TRUE(b->append());
    ASSERT_TRUE(b->put("CREDITFIRM", std::string("B")));
    EXPECT_EQ(a->recCount(), 2u);
    EXPECT_EQ(walkForward(*a), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(a->str("CREDITFIRM"), std::string(10, ' '));  // at the end
    a->go(2);
    EXPECT_EQ(a->str("CREDITFIRM"), padRight("B", 10));
    // The header count is kept current for other readers.
    const std::string bytes = slurp("T.DKT");
    EXPECT_EQ(std::uint8_t(bytes[4]), 2);
    EXPECT_EQ(bytes.back(), '\x1A');
}

// ----------------------------------------------------------------------------
// Pack.

TEST(Engine, PackRemovesMarkedRecordsKeepingOrderAndIndexes) {
    TempDir dir;
    struct Case { std::vector<bool> deleted; std::vector<std::string> left; } cases[] = {
        {{false, false, false}, {"C", "A", "B"}},
        {{true, false, true, false}, {"A", "D"}},
        {{true, true}, {}},
        {{}, {}},
    };
    const char* names[] = {"C", "A", "B", "D"};
    for (const auto& c : cases) {
        std::vector<FirmRow> rows;
        for (std::size_t i = 0; i < c.deleted.size(); ++i)
            rows.push_back({names[i], "", Money(i), {}, c.deleted[i]});
        makeFirmTable("T.DKT", rows);
        {
            auto t = openTable("T.DKT", true);
            t->createIndex("T.SRT", "creditfirm");
            t->pack();
            EXPECT_EQ(t->recCount(), c.left.size());
            std::vector<std::string> natural, sorted;
            t->scan([&](const Table& r) { natural.push_back(trimRight(r.str("CREDITFIRM"))); });
            for (t->goTop(); !t->eof(); t->skip(1)) sorted.push_back(trimRight(t->str("CREDITFIRM")));
            EXPECT_EQ(natural, c.left);
            std::vector<std::string> want = c.left;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(sorted, want);
            // The file itself: header count, size, end mark.
            const std::string bytes = slurp("T.DKT");
            EXPECT_EQ(std::uint8_t(bytes[4]), c.left.size());
            EXPECT_EQ(bytes.size(), 32u * 5 + 1 + 37 * c.left.size() + 1);
            EXPECT_EQ(bytes.back(), '\x1A');
        }
        // The index file written by the pack serves a later opening.
        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT");
        std::vector<std::string> sorted;
        for (t->goTop(); !t->eof(); t->skip(1)) sorted.push_back(trimRight(t->str("CREDITFIRM")));
        std::vector<std::string> want = c.left;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want);
    }
    auto shared = openTable("T.DKT", false);
    EXPECT_THROW(shared->pack(), TableError);
}

TEST(Engine, IndexFromBeforeAnInterruptedPackIsNotTrusted) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A", "", 0, {}, true}, {"C"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->put("CREDITFIRM", std::string("B")));
    }
    const std::string oldIndex = slurp("T.SRT");
    {
        auto t = openTable("T.DKT", true);
        t->pack();  // now C, B
    }
    // As if the pack died before writing its index files: the old file's
    // record numbers no longer fit the table.
    spit("T.SRT", oldIndex);
    auto t = openTable("T.DKT", false);
    t->setIndex("T.SRT");
    std::vector<std::string> sorted;
    for (t->goTop(); !t->eof(); t->skip(1)) sorted.push_back(trimRight(t->str("CREDITFIRM")));
    EXPECT_EQ(sorted, (std::vector<std::string>{"B", "C"}));
}

// Which table file an index says it fits: inode and birth time, as written
// at bytes 32 and 44 of the index file.
std::pair<std::uint64_t, std::uint64_t> stampOf(const std::string& srt) {
    const std::string b = slurp(srt);
    auto at = [&](std::size_t o) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | std::uint8_t(b.at(o + std::size_t(i)));
        return v;
    };
    return {at(32), at(44)};
}

std::pair<std::uint64_t, std::uint64_t> identityOf(const std::string& table) {
    dbf::RecordFile f;
    f.fd = ::open(table.c_str(), O_RDONLY);
    f.name = table;
    f.identify();
    ::close(f.fd);
    return {f.ino, f.birth};
}

std::vector<std::string> namesInOrder(Table& t) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trimRight(t.str("CREDITFIRM")));
    return out;
}

TEST(Engine, CopiedIndexIsCheckedOnceAndThenTrusted) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"DELTA"}, {"ALPHA"}, {"GOLF", "", 0, {}, true}, {"CHARLIE"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    {  // A change and an append kept in the index file's log.
        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT");
        t->go(1);
        ASSERT_TRUE(t->rlock());
        ASSERT_TRUE(t->put("CREDITFIRM", std::string("BRAVO")));
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->put("CREDITFIRM", std::string("ECHO")));
    }
    const auto original = stampOf("T.SRT");
    EXPECT_EQ(original, identityOf("T.DKT"));
    std::filesystem::create_directory("copy");
    std::filesystem::copy_file("T.DKT", "copy/T.DKT");
    std::filesystem::copy_file("T.SRT", "copy/T.SRT");
    ASSERT_NE(identityOf("copy/T.DKT"), original);

    const std::vector<std::string> want = {"ALPHA", "BRAVO", "CHARLIE", "ECHO"};
    {
        auto t = openTable("copy/T.DKT", false);
        t->setIndex("copy/T.SRT");
        EXPECT_EQ(namesInOrder(*t), want);
    }
    // Checked and found fitting: from now on it names the copy.
    EXPECT_EQ(stampOf("copy/T.SRT"), identityOf("copy/T.DKT"));
    EXPECT_EQ(stampOf("T.SRT"), original);
    auto t = openTable("copy/T.DKT", false);
    t->setIndex("copy/T.SRT");
    EXPECT_EQ(namesInOrder(*t), want);
    t->go(2);
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("ZULU")));
    t->unlock();
    auto again = openTable("copy/T.DKT", false);
    again->setIndex("copy/T.SRT");
    EXPECT_EQ(namesInOrder(*again), (std::vector<std::string>{"BRAVO", "CHARLIE", "ECHO", "ZULU"}));
}

// An index that does not fit the table it now sits beside: ordered from the
// table at every opening, and never stamped as fitting.
TEST(Engine, IndexThatDoesNotFitItsTableIsRebuiltAndNotStamped) {
    struct Case {
        const char* name;
        std::vector<FirmRow> rows;                 // the table the index is built on
        std::vector<std::string> after;        // CREDITFIRM of the table it meets, record by record
        std::vector<std::string> want;         // the order then
    };
    const std::vector<Case> cases = {
        // A key changed by a program that does not keep our index files.
        {"changed elsewhere", {{"A"}, {"B"}, {"C"}}, {"A", "Z", "C"}, {"A", "C", "Z"}},
        // Records closed up by a pack that died before writing its index
        // files, with as many appended since: the count alone would pass.
        {"packed", {{"A"}, {"D"}, {"F"}}, {"A", "F", "B"}, {"A", "B", "F"}},
        // Equal keys shifted by one place still fit: the order is the same.
        {"shifted ties", {{"K"}, {"K"}, {"K"}}, {"K", "K", "K"}, {"K", "K", "K"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeFirmTable("T.DKT", c.rows);
        {
            auto t = openTable("T.DKT", true);
            t->createIndex("T.SRT", "creditfirm");
        }
        const auto built = stampOf("T.SRT");
        // The table it meets: written afresh under the same name, so another file.
        std::vector<FirmRow> rows;
        for (const std::string& n : c.after) rows.emplace_back(n);
        makeFirmTable("NEW.DKT", rows);
        std::filesystem::rename("NEW.DKT", "T.DKT");
        const bool fits = std::string(c.name) == "shifted ties";
        for (int opening = 0; opening < 2; ++opening) {
            auto t = openTable("T.DKT", false);
            t->setIndex("T.SRT");
            EXPECT_EQ(namesInOrder(*t), c.want) << opening;
        }
        EXPECT_EQ(stampOf("T.SRT") == built, !fits);
    }
}

// A key of two fields is checked on both: a record whose second field alone
// no longer agrees makes the index rebuilt, not trusted.
TEST(Engine, IndexOnTwoFieldsMeetingAnotherTableIsCheckedOnEachField) {
    struct Case {
        const char* name;
        std::vector<FirmRow> after;  // the table the index meets
        std::vector<std::uint32_t> want;  // record numbers in order then
        bool fits;
    };
    const std::vector<FirmRow> built = {{"A", "1"}, {"A", "5"}, {"B", "1"}, {"B", "2"}};
    const std::vector<Case> cases = {
        {"same keys", built, {1, 2, 3, 4}, true},
        {"second field differs", {{"A", "9"}, {"A", "5"}, {"B", "1"}, {"B", "2"}}, {2, 1, 3, 4}, false},
        {"last record's second field", {{"A", "1"}, {"A", "5"}, {"B", "1"}, {"B", "0"}}, {1, 2, 4, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeFirmTable("T.DKT", built);
        {
            auto t = openTable("T.DKT", true);
            t->createIndex("T.SRT", "creditfirm+account");
        }
        const auto stamp = stampOf("T.SRT");
        makeFirmTable("NEW.DKT", c.after);
        std::filesystem::rename("NEW.DKT", "T.DKT");
        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT");
        std::vector<std::uint32_t> order;
        for (t->goTop(); !t->eof(); t->skip(1)) order.push_back(t->recno());
        EXPECT_EQ(order, c.want);
        EXPECT_EQ(stampOf("T.SRT") == stamp, !c.fits);
    }
}

// ----------------------------------------------------------------------------
// Locate.

TEST(Engine, LocateFollowsTheControllingOrder) {
    TempDir dir;
    makeFirmTable("T.DKT", {
                           {"BETA", "X"},
                           {"ALPHA", "X"},
                           {"GAMMA", "X", 0, {}, true},
                           {"DELTA", "Y"},
                           {"EPSILON", "X"},
                       });
    auto t = openTable("T.DKT", false);
    auto isX = [](const Table& r) { return trimRight(r.str("ACCOUNT")) == "X"; };
    struct Case { bool indexed; std::vector<std::uint32_t> hits; } cases[] = {
        {false, {1, 2, 5}},  // the deleted GAMMA is never found
        {true, {2, 1, 5}},
    };
    for (const auto& c : cases) {
        t->clearIndexes();
        if (c.indexed) t->createIndex("T.SRT", "creditfirm");
        ASSERT_TRUE(t->locate(isX));
        EXPECT_EQ(t->recno(), c.hits.front());
        // From anywhere: a locate starts again at the top of the order.
        t->goBottom();
        ASSERT_TRUE(t->locate(isX));
        EXPECT_EQ(t->recno(), c.hits.front());
        std::vector<std::uint32_t> accepted;
        t->locate([&](const Table& r) {
            if (isX(r)) accepted.push_back(r.recno());
            return false;
        });
        EXPECT_EQ(accepted, c.hits);
        EXPECT_TRUE(t->eof());
    }
    EXPECT_FALSE(t->locate([](const Table& r) { return trimRight(r.str("CREDITFIRM")) == "GAMMA"; }));
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recno(), 6u);
}

// ----------------------------------------------------------------------------
// Damaged, missing and foreign files.

std::string header(std::uint32_t count, std::uint16_t hlen, std::uint16_t rlen, char version = 0x03) {
    std::string h(32, '\0');
    h[0] = version;
    h[4] = char(count & 0xFF);
    h[8] = char(hlen & 0xFF);
    h[9] = char(hlen >> 8);
    h[10] = char(rlen & 0xFF);
    h[11] = char(rlen >> 8);
    return h;
}

std::string fieldDesc(const char* name, char type, int width) {
    std::string f(32, '\0');
    std::copy(name, name + std::strlen(name), f.begin());
    f[11] = type;
    f[16] = char(width);
    return f;
}

TEST(Engine, BadTableFilesAreReportedByNameAndLeftAlone) {
    TempDir dir;
    const std::string good = header(2, 65, 6) + fieldDesc("NAME", 'C', 5) + "\r" + " alpha" + " beta " + "\x1A";
    struct Case { const char* name; std::string bytes; const char* says; } cases[] = {
        {"EMPTY.DKT", "", "not a dBASE III"},
        {"SHORT.DKT", good.substr(0, 20), "not a dBASE III"},
        {"FOXPRO.DKT", header(0, 65, 6, 0x30) + fieldDesc("NAME", 'C', 5) + "\r", "not a dBASE III"},
        {"MEMO.DKT", header(0, 65, 6, char(0x83)) + fieldDesc("NAME", 'C', 5) + "\r", "not a dBASE III"},
        {"NOEND.DKT", header(0, 65, 6) + fieldDesc("NAME", 'C', 5) + "X", "damaged"},
        {"RECLEN.DKT", header(0, 65, 9) + fieldDesc("NAME", 'C', 5) + "\r", "damaged"},
        {"HDRLEN.DKT", header(0, 9999, 6) + fieldDesc("NAME", 'C', 5) + "\r", "damaged"},
        {"MEMOFLD.DKT", header(0, 65, 11) + fieldDesc("NOTE", 'M', 10) + "\r", "type M"},
        {"BADNAME.DKT", header(0, 65, 6) + fieldDesc("9-X", 'C', 5) + "\r", "field name"},
        {"TWICE.DKT", header(0, 97, 9) + fieldDesc("NAME", 'C', 5) + fieldDesc("NAME", 'N', 3) + "\r", "NAME twice"},
        {"MISSING.DKT", "", "missing"},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) != "MISSING.DKT") spit(c.name, c.bytes);
        bool busy = false;
        try {
            Table::open(c.name, false, busy);
            ADD_FAILURE() << c.name << " opened";
        } catch (const TableError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(c.name), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
        }
        if (std::string(c.name) != "MISSING.DKT") {
            EXPECT_EQ(slurp(c.name), c.bytes) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("MISSING.DKT"));
    // The good file opens and reads as written.
    spit("GOOD.DKT", good);
    auto t = openTable("GOOD.DKT", false);
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(t->alias(), "GOOD");
}

TEST(Engine, AnAppendCutShortByACrashLeavesAReadableTable) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    const std::string whole = slurp("T.DKT");
    const std::size_t hlen = 32 * 5 + 1, rlen = 37;
    // Record written, header not yet: the count comes from the file.
    std::string more = whole.substr(0, hlen + 2 * rlen) + " C" + std::string(rlen - 2, ' ');
    more[4] = 2;
    spit("T.DKT", more);
    {
        auto t = openTable("T.DKT", false);
        EXPECT_EQ(t->recCount(), 3u);
        EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 2, 3}));
    }
    // Half a record written: the part is ignored and the next append takes its place.
    spit("T.DKT", whole.substr(0, hlen + 2 * rlen) + " HALF");
    auto t = openTable("T.DKT", false);
    EXPECT_EQ(t->recCount(), 2u);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("C")));
    const std::string now = slurp("T.DKT");
    EXPECT_EQ(now.size(), hlen + 3 * rlen + 1);
    EXPECT_EQ(now.substr(hlen + 2 * rlen, 2), " C");
    EXPECT_EQ(std::uint8_t(now[4]), 3);
}

TEST(Engine, BadIndexFilesAreReportedByName) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    Table::create("OTHER.DKT", {{"THESUBJECT", FieldType::Char, 30}});
    {
        auto o = openTable("OTHER.DKT", true);
        o->createIndex("OTHER.SRT", "thesubject");
        auto t = openTable("T.DKT", true);
        t->createIndex("GOOD.SRT", "creditfirm");
    }
    const std::string good = slurp("GOOD.SRT");
    spit("JUNK.SRT", std::string(200, 'x'));
    spit("CUT.SRT", good.substr(0, good.size() - 3));
    spit("HEAD.SRT", good.substr(0, 30));
    auto t = openTable("T.DKT", false);
    struct Case { const char* file; const char* says; } cases[] = {
        {"MISSING.SRT", "missing"}, {"JUNK.SRT", "not an index"}, {"CUT.SRT", "truncated"},
        {"HEAD.SRT", "not an index"}, {"OTHER.SRT", "THESUBJECT"},
    };
    for (const auto& c : cases) {
        try {
            t->setIndex(c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const TableError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(c.file), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
        }
    }
    t->setIndex("GOOD.SRT");
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 2}));
}

// ----------------------------------------------------------------------------
// The program's table definitions.

TEST(Engine, ProgramTablesHoldEveryValueTheProgramWrites) {
    TempDir dir;
    const TableDef* defs[] = {&billsTable(), &firmsTable(), &closedTable(), &subjectsTable()};
    for (const TableDef* def : defs) {
        Table::create(def->file, def->fields);
        auto t = openTable(def->file, true);
        t->createIndex(def->mainIndex, def->mainKey);
        if (def->extraIndex) t->createIndex(def->extraIndex, def->extraKey);
        ASSERT_TRUE(t->append());
    }
    auto bills = openTable("DUEKEEP.DKT", true);
    bills->goTop();
    EXPECT_EQ(bills->fields().size(), 14u);
    ASSERT_TRUE(bills->put("STATUS", "OVERPAYMENT OF " + numTrim(10999999998, 2)));
    EXPECT_EQ(trimRight(bills->str("STATUS")), "OVERPAYMENT OF 109999999.98");
    ASSERT_TRUE(bills->put("PAIDSTAT", std::string("PAYMENT PENDING - PAY NOW!")));
    EXPECT_EQ(bills->str("PAIDSTAT"), "PAYMENT PENDING - PAY NOW!");
    const std::string payid = "Credit Card - " + std::string(20, 'V');
    ASSERT_TRUE(bills->put("PAYID", payid));
    EXPECT_EQ(trimRight(bills->str("PAYID")), payid);
    EXPECT_EQ(bills->str("NOTES").size(), 63u);
    for (const char* f : {"AMOUNT", "BALANCE", "BILLAMOUNT"}) {
        ASSERT_TRUE(bills->put(f, Value::num(-9999999999)));
        EXPECT_EQ(bills->num(f), -9999999999);
    }
}

}  // namespace
