// The table engine's own state as the Debug build checks it: each rule
// fires on the state it is about, and a station that breaks one through the
// engine (a bad deletion flag) or beside it (a write that ignores its lock)
// ends loudly, naming what broke.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "dbf/table_checks.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;
using dk::dbf::Checkpoint;

namespace {

// A sound state of a two-record table (fields of widths 3 and 2) at record 1,
// held by this station; each case bends one part of it.
struct Fixture {
    dbf::RecordFile file;
    std::vector<FieldDef> defs{{"A", FieldType::Char, 3}, {"B", FieldType::Char, 2}};
    std::vector<std::uint32_t> offsets{1, 4};
    std::string header = std::string(96, '\0') + "\x0D";
    std::string blank = std::string(6, ' ');
    std::string record = " abcde";
    std::uint32_t recno = 1;
    bool atEof = false;
    bool atBof = false;
    bool exclusive = false;
    std::set<std::uint32_t> locked{1};
    std::vector<std::unique_ptr<dbf::SrtIndex>> indexes;
    std::uint32_t reserved = 0;

    Fixture() {
        file.headerLen = 97;
        file.recLen = 6;
        file.count = 2;
    }
    dbf::TableState state() const {
        return {file, defs,   offsets,   header, blank,  record,  false,
                recno, atEof, atBof, exclusive, locked, indexes, reserved};
    }
};

TEST(TableInvariant, EachBrokenRuleIsNamed) {
    struct Case {
        const char* fault;  // "" for a sound state
        Checkpoint at;
        std::function<void(Fixture&)> bend;
    } cases[] = {
        {"", Checkpoint::Written, [](Fixture&) {}},
        {"", Checkpoint::Settled, [](Fixture& f) { f.atEof = f.atBof = true, f.recno = 3, f.record = f.blank; }},
        // Before a move the position may still be where another station's work left it.
        {"", Checkpoint::Reread, [](Fixture& f) { f.recno = 7; }},
        {"field offsets do not follow the field widths", Checkpoint::Reread, [](Fixture& f) { f.offsets[1] = 3; }},
        {"record length is not 1 + the field widths", Checkpoint::Reread, [](Fixture& f) { f.file.recLen = 5; }},
        {"header length too short for the field count", Checkpoint::Reread,
         [](Fixture& f) { f.file.headerLen = 65; }},
        {"header bytes do not end the field list after the last field", Checkpoint::Reread,
         [](Fixture& f) { f.header[96] = ' '; }},
        {"blank record is not a record of spaces", Checkpoint::Reread, [](Fixture& f) { f.blank[0] = '*'; }},
        {"an exclusive table keeps record locks", Checkpoint::Reread, [](Fixture& f) { f.exclusive = true; }},
        {"a record lock on a record the table does not have", Checkpoint::Reread,
         [](Fixture& f) { f.locked.insert(3); }},
        {"the append reservation is not the next record", Checkpoint::Reread, [](Fixture& f) { f.reserved = 2; }},
        {"position outside the table's records", Checkpoint::Written, [](Fixture& f) { f.recno = 3; }},
        {"at the end, but not at record count + 1", Checkpoint::Settled,
         [](Fixture& f) { f.atEof = f.atBof = true, f.recno = 2, f.record = f.blank; }},
        {"at the end, yet the fields do not read blank", Checkpoint::Settled,
         [](Fixture& f) { f.atEof = f.atBof = true, f.recno = 3; }},
        {"at the top of the table, end and beginning disagree", Checkpoint::Packed,
         [](Fixture& f) { f.atBof = true; }},
        {"a record written without this station's lock", Checkpoint::Written,
         [](Fixture& f) { f.locked.clear(); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.bend(f);
        EXPECT_EQ(dbf::stateFault(f.state(), c.at), c.fault) << "case: " << c.fault;
    }
}

// The rules read from the file, on a two-record firm table bent as each case says.
TEST(TableInvariant, FileRulesFindWhatTheFileHolds) {
    constexpr std::size_t kHeaderLen = 32 * 5 + 1, kRecLen = 37;
    const auto countSays = [](std::string& b, char n) { b[4] = n; };
    struct Case {
        const char* fault;
        Checkpoint at;
        std::uint32_t count;  // what the engine counts
        std::function<void(std::string&)> bend;
    } cases[] = {
        {"", Checkpoint::Settled, 2, [](std::string&) {}},
        {"the record count runs past the end of the file", Checkpoint::Settled, 3, [](std::string&) {}},
        {"", Checkpoint::Packed, 2, [](std::string&) {}},
        {"the packed file's header count differs from its records", Checkpoint::Packed, 2,
         [&](std::string& b) { countSays(b, 3); }},
        {"the packed file is not its records followed by the end mark", Checkpoint::Packed, 2,
         [](std::string& b) { b += "junk"; }},
        {"the packed file is not its records followed by the end mark", Checkpoint::Packed, 2,
         [](std::string& b) { b.back() = ' '; }},
        // Record 2 just appended: counted, and the end mark right after it.
        {"", Checkpoint::Appended, 2, [](std::string&) {}},
        {"the header does not count the appended record", Checkpoint::Appended, 2,
         [&](std::string& b) { countSays(b, 1); }},
        {"no end mark after the appended record", Checkpoint::Appended, 2,
         [](std::string& b) { b.back() = ' '; }},
        // Another station appended record 3 since: its record follows ours.
        {"", Checkpoint::Appended, 2, [&](std::string& b) {
             b.insert(b.size() - 1, std::string(kRecLen, ' '));
             countSays(b, 3);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeFirmTable("T.DKT", {{"A"}, {"B"}});
        std::string bytes = slurp("T.DKT");
        c.bend(bytes);
        spit("T.DKT", bytes);
        Fixture f;
        f.file.name = "T.DKT";
        f.file.fd = ::open("T.DKT", O_RDONLY);
        ASSERT_GE(f.file.fd, 0);
        f.file.headerLen = kHeaderLen;
        f.file.recLen = kRecLen;
        f.file.count = c.count;
        f.recno = 2;
        f.record = bytes.substr(kHeaderLen + kRecLen, kRecLen);
        EXPECT_EQ(dbf::fileFault(f.state(), c.at), c.fault) << "case: " << c.fault;
        ::close(f.file.fd);
        f.file.fd = -1;
    }
}

#ifndef NDEBUG

// One record held by a shared table, as a station editing it has it.
std::unique_ptr<Table> heldFirstRecord() {
    makeFirmTable("T.DKT", {{"A", "1"}, {"B", "2"}});
    auto t = openTable("T.DKT", false);
    t->go(1);
    EXPECT_TRUE(t->rlock());
    return t;
}

TEST(TableInvariantDeathTest, ARecordWrittenWithABadDeletionFlagEndsTheStation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    auto t = heldFirstRecord();
    std::string image = t->image();
    image[0] = 'X';
    EXPECT_DEATH(t->putImage(image), "T.DKT: table engine invariant broken: .*deletion flag");
}

TEST(TableInvariantDeathTest, AWriteBesideThisStationsLockIsCaughtAtItsNextWrite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    auto t = heldFirstRecord();
    // Another writer that ignores the record lock changes the held record's account.
    const int fd = ::open("T.DKT", O_WRONLY);
    ASSERT_GE(fd, 0);
    constexpr off_t kAccountOfFirst = 32 * 5 + 1 + 11;
    ASSERT_EQ(::pwrite(fd, "ZZZZZZ", 6, kAccountOfFirst), 6);
    ::close(fd);
    EXPECT_DEATH(t->put("AMOUNT", Value::num(500)), "T.DKT: table engine invariant broken: .*differs");
}

#endif

}  // namespace
