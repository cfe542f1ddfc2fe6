#include "store/program.h"
#include "store/cleanup.h"
#include "store/due_bills.h"
#include "store/netuse.h"
#include "core/keys.h"
#include "support/test_netuse_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

Row bill(const char* firm, const char* account, int y, int m, int d) {
    return {{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value(account)},
            {"DUEDATE", Value(Date::fromYmd(y, m, d))}, {"AMOUNT", Value::num(1000)}};
}

std::vector<std::string> physical(Table& t, const std::string& field) {
    std::vector<std::string> out;
    for (std::uint32_t n = 1; n <= t.recCount(); ++n) {
        t.go(n);
        out.push_back(t.deleted() ? "*" : trimRight(t.str(field)));
    }
    return out;
}

// Field values in physical order and in the order of an index file, read
// through a separate shared open.
std::vector<std::string> inOrder(const char* file, const char* index, const std::string& field) {
    bool busy = false;
    auto t = Table::open(file, false, busy);
    if (!t) return {"<busy>"};
    if (index) {
        t->setIndex(index);
        return column(*t, field);
    }
    return physical(*t, field);
}

class DataCleanup : public ::testing::Test {
protected:
    TempDir dir;
    RecordingSession s;

    void SetUp() override {
        makeTable(firmsTable(),
                  {{{"CREDITFIRM", Value("ZED")}}, {{"CREDITFIRM", Value("ACME")}},
                   {{"CREDITFIRM", Value("MID")}}},
                  {2});
        makeTable(billsTable(),
                  {bill("ACME", "1", 1994, 7, 15), bill("BETA", "2", 1994, 6, 1),
                   bill("ACME", "0", 1994, 5, 20), bill("CITY", "9", 1994, 8, 1),
                   bill("ZETA", "3", 1994, 5, 1)},
                  {2});
        // A bill added through the main index only: MYDATE.SRT is now stale.
        {
            bool busy = false;
            auto t = Table::open("DUEKEEP.DKT", false, busy);
            t->setIndex("DUEKEEP.SRT");
            ASSERT_TRUE(t->append());
            for (const auto& [f, v] : bill("AAA", "7", 1994, 4, 1)) t->put(f, v);
            t->unlock();
        }
        makeTable(closedTable(),
                  {bill("AAA", "1", 1994, 3, 3), bill("CCC", "2", 1994, 1, 1),
                   bill("BBB", "3", 1994, 2, 2)});
        std::filesystem::remove("CLOSEDAT.SRT");
        makeTable(subjectsTable(), subjects({"X", "Y"}), {1, 2});
    }

    using Snapshot = std::vector<std::vector<std::string>>;
    static Snapshot snapshot() {
        return {
            inOrder("CARDS.DKT", nullptr, "CREDITFIRM"),
            inOrder("CARDS.DKT", "CARDS.SRT", "CREDITFIRM"),
            inOrder("DUEKEEP.DKT", nullptr, "ACCOUNT"),
            inOrder("DUEKEEP.DKT", "DUEKEEP.SRT", "ACCOUNT"),
            inOrder("DUEKEEP.DKT", "MYDATE.SRT", "ACCOUNT"),
            inOrder("CLOSEOUT.DKT", nullptr, "ACCOUNT"),
            inOrder("CLOSEOUT.DKT", "CLOSEOUT.SRT", "ACCOUNT"),
            inOrder("CLOSEOUT.DKT", "CLOSEDAT.SRT", "ACCOUNT"),
            inOrder("SUBJECTS.DKT", nullptr, "THESUBJECT"),
            inOrder("SUBJECTS.DKT", "SUBJECTS.SRT", "THESUBJECT"),
        };
    }
};

// What killed stations leave: records appended and never filled, and the
// temporary files of writes cut short. Other files stay.
TEST_F(DataCleanup, RemovesCrashLitterOnly) {
    for (const TableDef* def : {&firmsTable(), &billsTable(), &closedTable()}) {
        bool busy = false;
        auto t = Table::open(def->file, false, busy);
        ASSERT_TRUE(t->append());
    }
    const std::vector<std::string> litter = {"DUEKEEP.DKT.dkQ3x9Zt", "CARDS.SRT.tmp4242", "MYDATE.SRT.dk0000aa",
                                             "BILLSET.DTA.dkAbCdEf", "DK-0123456789ABCDEF.JNT"};
    const std::vector<std::string> kept = {"NOTES.TXT", "DUEKEEP.DK", "OTHER.DKT.dk123456"};
    for (const std::string& f : litter) spit(f, "x");
    for (const std::string& f : kept) spit(f, "x");
    ASSERT_EQ(inOrder("DUEKEEP.DKT", nullptr, "ACCOUNT").size(), 7u);  // the blank one is there
    EXPECT_TRUE(INDEXS());
    db().closeAll();
    const Snapshot after = snapshot();
    // Each table as a clean-up without the blank records would leave it.
    EXPECT_EQ(after[0], (std::vector<std::string>{"ZED", "MID"}));
    EXPECT_EQ(after[2], (std::vector<std::string>{"1", "0", "9", "3", "7"}));
    EXPECT_EQ(after[5], (std::vector<std::string>{"1", "2", "3"}));
    for (const std::string& f : litter) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// A bill an interrupted append left blank has no due date, so the
// late-payment scan marks it late; that warning alone keeps it no bill.
TEST_F(DataCleanup, ABlankBillMarkedLateByTheScanIsDropped) {
    {
        bool busy = false;
        auto t = Table::open("DUEKEEP.DKT", false, busy);
        t->setIndex("DUEKEEP.SRT");
        ASSERT_TRUE(t->append());
        t->unlock();
        const Date today = Date::fromYmd(1994, 6, 15);
        markDueBills(*t, findDueBills(*t, today, 4), today, 4);
        t->go(t->recCount());
        ASSERT_EQ(trimRight(t->str("PAIDSTAT")), "LATE PAYMENT - PAY NOW!");
    }
    EXPECT_TRUE(INDEXS());
    db().closeAll();
    EXPECT_EQ(snapshot()[2], (std::vector<std::string>{"1", "0", "9", "3", "7"}));
}

TEST_F(DataCleanup, PacksRebuildsAndReopensShared) {
    EXPECT_TRUE(INDEXS());
    const std::pair<char, const char*> open[] = {
        {'A', "DUEKEEP"}, {'B', "CARDS"}, {'C', "CLOSEOUT"}, {'F', "SUBJECTS"}};
    for (auto [area, alias] : open) {
        SCOPED_TRACE(area);
        ASSERT_NE(db().area(area), nullptr);
        EXPECT_EQ(db().area(area)->alias(), alias);
        EXPECT_FALSE(db().area(area)->exclusive());
    }
    EXPECT_EQ(db().area('D'), nullptr);
    EXPECT_EQ(db().area('E'), nullptr);
    EXPECT_EQ(at(1, 1, 36), "Please wait while indexing file....1");
    EXPECT_EQ(s.be().waits, 0);

    // Marked records gone, the rest in their old order; each index in key order.
    const Snapshot want = {
        {"ZED", "MID"},
        {"MID", "ZED"},
        {"1", "0", "9", "3", "7"},
        {"7", "0", "1", "9", "3"},
        {"7", "3", "0", "1", "9"},
        {"1", "2", "3"},
        {"1", "3", "2"},
        {"2", "3", "1"},
        {},
        {},
    };
    EXPECT_EQ(snapshot(), want);
    EXPECT_EQ(db().area('A')->recCount(), 5u);
    EXPECT_EQ(column(*db().area('A'), "ACCOUNT"), want[3]) << "A is in its main order";

    // A second run leaves everything as the first left it.
    EXPECT_TRUE(INDEXS());
    EXPECT_EQ(snapshot(), want);
}

// Each progress text reaches the terminal while its table is still as it
// was: it is shown before the work, not after.
TEST_F(DataCleanup, EachProgressTextIsShownBeforeItsTableIsCleaned) {
    const char* const files[] = {"CARDS.DKT", "DUEKEEP.DKT", "CLOSEOUT.DKT", "SUBJECTS.DKT"};
    std::vector<std::uintmax_t> sizes;
    for (const char* f : files) sizes.push_back(std::filesystem::file_size(f));
    std::vector<std::string> shown;
    std::vector<bool> untouched;
    s.be().onPresent = [&] {
        const std::string text = at(1, 1, 36);
        if (text.rfind("Please wait while indexing file....", 0) != 0) return;
        if (!shown.empty() && shown.back() == text) return;
        const std::size_t i = shown.size();
        shown.push_back(text);
        untouched.push_back(i < 4 && std::filesystem::file_size(files[i]) == sizes[i]);
    };
    EXPECT_TRUE(INDEXS());
    const std::vector<std::string> want = {
        "Please wait while indexing file....4", "Please wait while indexing file....3",
        "Please wait while indexing file....2", "Please wait while indexing file....1"};
    EXPECT_EQ(shown, want);
    EXPECT_EQ(untouched, std::vector<bool>(4, true));
}

TEST_F(DataCleanup, FirmsOpenElsewhereStopsBeforePackingAnything) {
    OtherStation other("CARDS.DKT", {});
    ASSERT_TRUE(other.ready());
    std::string busyLine;
    s.be().onWait = [&](int n) {
        if (n == 6) busyLine = con().rowText(2).substr(0, 9);
    };
    for (int i = 0; i < 5; ++i) s.be().keys({key::None});
    s.be().keys({'x'});
    EXPECT_FALSE(INDEXS());
    EXPECT_EQ(busyLine, "File busy");
    EXPECT_EQ(at(1, 1, 36), "Please wait while indexing file....4");
    EXPECT_EQ(s.be().pending(), 0u);

    // Subjects back in F for the pick lists; nothing else open.
    ASSERT_NE(db().area('F'), nullptr);
    EXPECT_EQ(db().area('F')->alias(), "SUBJECTS");
    EXPECT_FALSE(db().area('F')->exclusive());
    for (char a : {'A', 'B', 'C'}) EXPECT_EQ(db().area(a), nullptr) << a;

    other.release();
    EXPECT_EQ(inOrder("CARDS.DKT", nullptr, "CREDITFIRM"), (std::vector<std::string>{"ZED", "*", "MID"}));
    EXPECT_EQ(inOrder("DUEKEEP.DKT", nullptr, "ACCOUNT"),
              (std::vector<std::string>{"1", "*", "0", "9", "3", "7"}));
    EXPECT_EQ(inOrder("SUBJECTS.DKT", nullptr, "THESUBJECT"), (std::vector<std::string>{"*", "*"}));
    EXPECT_FALSE(std::filesystem::exists("CLOSEDAT.SRT"));
}

TEST_F(DataCleanup, SubjectsHeldElsewhereEndsTheProgram) {
    OtherStation other("SUBJECTS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    std::string busyLine, notice;
    s.be().onWait = [&](int n) {
        if (n == 6) busyLine = con().rowText(2).substr(0, 9);
        if (n == 12) notice = at(12, 12, 23);
    };
    // Five waits of the exclusive open, a key for "File busy", five waits of
    // the shared reopen, a key for the notice and one more.
    for (int i = 0; i < 5; ++i) s.be().keys({key::None});
    s.be().keys({'x'});
    for (int i = 0; i < 5; ++i) s.be().keys({key::None});
    s.be().keys({'y', 'z'});
    EXPECT_THROW(INDEXS(), ProgramEnd);
    EXPECT_EQ(busyLine, "File busy");
    EXPECT_EQ(notice, "Busy File: SUBJECT FILE");
    EXPECT_EQ(s.be().pending(), 0u);
    for (char a : {'A', 'B', 'C', 'D', 'E', 'F'}) EXPECT_EQ(db().area(a), nullptr) << a;

    // The three tables before it were cleaned.
    EXPECT_EQ(inOrder("CARDS.DKT", nullptr, "CREDITFIRM"), (std::vector<std::string>{"ZED", "MID"}));
    EXPECT_EQ(inOrder("DUEKEEP.DKT", "MYDATE.SRT", "ACCOUNT"),
              (std::vector<std::string>{"7", "3", "0", "1", "9"}));
    EXPECT_EQ(inOrder("CLOSEOUT.DKT", "CLOSEDAT.SRT", "ACCOUNT"),
              (std::vector<std::string>{"2", "3", "1"}));
}

}  // namespace

namespace {

TEST_F(DataCleanup, DamagedTableIsRepairedAndTheLossSaid) {
    // A crash cut the firms table inside its last record; the count still says 3.
    const std::string whole = slurp("CARDS.DKT");
    const std::size_t recLen = 1 + 30 + 12 + 30 + 10;
    spit("CARDS.DKT", whole.substr(0, whole.size() - 1 - recLen + 25));
    std::vector<std::string> shown;
    s.be().onWait = [&](int) {
        for (int r = 2; r < 6; ++r) shown.push_back(trimRight(con().rowText(r)));
    };
    s.be().keys({'x'});
    EXPECT_TRUE(INDEXS());
    EXPECT_EQ(s.be().pending(), 0u);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], "CARDS.DKT: counted 3 records, held 2; dropped a cut record (25 bytes)");
    EXPECT_EQ(shown[2], "Press any key to continue...");
    // Deleted record 2 packed away, the cut one gone, the file sound again.
    EXPECT_EQ(inOrder("CARDS.DKT", "CARDS.SRT", "CREDITFIRM"), (std::vector<std::string>{"ZED"}));
    const std::string now = slurp("CARDS.DKT");
    EXPECT_EQ(now.size(), 32 * 5 + 1 + recLen + 1);
    EXPECT_EQ(now[4], 1);
    EXPECT_EQ(now.back(), '\x1A');
}

}  // namespace
