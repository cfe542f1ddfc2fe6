// Due-bills check: the display list and the printed list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "screens/check.h"
#include "store/program.h"
#include "store/saved_vars.h"
#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"
#include "console/headless.h"
#include "core/keys.h"
#include "support/temp_dir.h"

using namespace dk::testsupport;

namespace fs = std::filesystem;
using namespace dk;

namespace {

const Date kToday = Date::fromYmd(1994, 6, 10);

// A data directory of its own with empty tables, made current for the test.
class CheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        // Each table is created empty and then opened exclusively only to build its main index;
        // the handle closes at the end of each pass, before the next table is made.
        for (const TableDef* t : {&billsTable(), &firmsTable(), &closedTable(), &subjectsTable()}) {
            Table::create(t->file, t->fields);
            bool busy = false;
            auto tab = Table::open(t->file, true, busy);
            tab->createIndex(t->mainIndex, t->mainKey);
        }
        Settings settings;
        // The saved warnDays decides which bills count as due: with it, a bill due 06/14 is listed
        // and one due 06/15 is not, as the first display test checks.
        settings.warnDays = SavedNumber{400, {}};
        settings.owner = std::string(20, ' ');
        settings.checkIn = SavedNumber{100, {}};
        settings.checkBalance = SavedNumber{10000, {}};
        // A failed ASSERT here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(saveSettings("BILLSET.DTA", settings));
    }
    // The printer variable is cleared after every test, so a path set by a print test cannot reach
    // a later one.
    void TearDown() override { unsetenv("DUEKEEP_PRINTER"); }
    // The bills, open shared in their index order.
    Table& bills() {
        // The table is opened shared once and cached in bills_; a busy table throws, because a
        // function returning a reference cannot use ASSERT.
        if (!bills_) {
            bool busy = false;
            bills_ = Table::open("DUEKEEP.DKT", false, busy);
            if (!bills_) throw std::runtime_error("DUEKEEP.DKT busy");
            bills_->setIndex("DUEKEEP.SRT");
        }
        return *bills_;
    }
    // Amounts are in cents: 1250 shows as 12.50 on the display. With deleted set, the record is
    // appended and then deleted, so tests can check that the due-bills check never lists it.
    void addBill(const std::string& firm, Money amount, Date due, bool deleted = false) {
        Table& t = bills();
        ASSERT_TRUE(t.append());
        t.put("CREDITFIRM", Value(firm));
        t.put("AMOUNT", Value::num(amount));
        t.put("DUEDATE", Value(due));
        t.put("NAME", Value("ME"));
        if (deleted) {
            ASSERT_TRUE(t.deleteRec());
        }
        t.unlock();
    }
    // Searches from the top for the first bill whose firm, with trailing blanks cut, equals firm,
    // and returns its status trimmed the same way; called after runCheck, it reads what the check
    // wrote.
    std::string paidStat(const std::string& firm) {
        Table& t = bills();
        t.goTop();
        t.locate([&](const Table& r) { return trimRight(r.str("CREDITFIRM")) == firm; });
        return trimRight(t.str("PAIDSTAT"));
    }
    // The bills are closed for the run and opened afresh by the next look.
    void runCheck(HeadlessSession& s, std::initializer_list<int> keys) {
        // The cached handle and every open area are closed first, so dueBillsCheck opens the bills
        // itself and the next bills() call reads the file afresh.
        bills_.reset();
        db().closeAll();
        s.be().keys(keys);
        // Each run of the check here ends by throwing ProgramEnd, so the end is expected as an
        // exception.
        EXPECT_THROW(dueBillsCheck(), ProgramEnd);
    }
    TempDir tmp_;
    std::unique_ptr<Table> bills_;
    fs::path dir_;
};

// ALPHA, due 06/14, is in the window and marked pending; CITY, due 06/01, before today, is marked
// late; BETA, due 06/15, keeps a blank status.
TEST_F(CheckRun, DisplayListsDueAndLateBillsAndMarksThem) {
    HeadlessSession s(kToday);
    addBill("ALPHA POWER", 1250, Date::fromYmd(1994, 6, 14));
    addBill("BETA PHONE", 2000, Date::fromYmd(1994, 6, 15));
    addBill("CITY WATER", 99999, Date::fromYmd(1994, 6, 1));
    addBill("BAD DEBT", 500, Date::fromYmd(1994, 6, 10), true);
    runCheck(s, {'D', key::Enter});

    // Sorted by firm: ALPHA due, CITY late; BETA is outside the window and
    // the deleted BAD DEBT, due today, is never listed.
    EXPECT_EQ(con().rowText(0).substr(0, 40), " ALPHA POWER" + std::string(28, ' '));
    // The amount is right-aligned: 1250 cents appear as 12.50 at the end of a twelve-column field,
    // followed by the due date.
    EXPECT_EQ(con().rowText(0).substr(40, 30), "       12.50        06/14/1994");
    EXPECT_EQ(con().rowText(1).substr(1, 10), "CITY WATER");
    EXPECT_EQ(con().rowText(1).substr(40, 12), "      999.99");
    EXPECT_EQ(con().rowText(2).substr(0, 13), "Press any key");
    EXPECT_EQ(paidStat("ALPHA POWER"), "PAYMENT PENDING - PAY NOW!");
    EXPECT_EQ(paidStat("BETA PHONE"), "");
    EXPECT_EQ(paidStat("CITY WATER"), "LATE PAYMENT - PAY NOW!");
}

// With no bill in the window the list is empty, so the prompt moves up to row 1.
TEST_F(CheckRun, NothingDueShowsKeyPromptOnRowOne) {
    HeadlessSession s(kToday);
    addBill("BETA PHONE", 2000, Date::fromYmd(1994, 7, 15));
    runCheck(s, {key::Esc, key::Enter});  // Esc at the menu chooses the display
    EXPECT_EQ(trimRight(con().rowText(0)), "");
    EXPECT_EQ(trimRight(con().rowText(1)), "Press any key");
}

TEST_F(CheckRun, LongListPagesWithinTheScreen) {
    HeadlessSession s(kToday);
    for (int i = 0; i < 30; ++i) addBill("FIRM " + std::to_string(100 + i), 100, kToday);
    // The first Enter turns the page and the second answers the prompt; thirty bills leave seven
    // for page two, FIRM 123 to FIRM 129, so page one held twenty-three.
    runCheck(s, {'D', key::Enter, key::Enter});
    // Second page: bills 24..30 on rows 0..6, the prompt after them.
    EXPECT_EQ(con().rowText(0).substr(1, 8), "FIRM 123");
    EXPECT_EQ(con().rowText(6).substr(1, 8), "FIRM 129");
    EXPECT_EQ(trimRight(con().rowText(7)), "Press any key");
}

TEST_F(CheckRun, PrintSendsOneBlockPerDueBill) {
    const fs::path out = dir_ / "printer.out";
    // The printed output goes to the file named by DUEKEEP_PRINTER, which TearDown clears.
    setenv("DUEKEEP_PRINTER", out.c_str(), 1);
    HeadlessSession s(kToday);
    addBill("ALPHA POWER", 1250, kToday);
    addBill("BETA PHONE", 2000, Date::fromYmd(1994, 8, 1));
    runCheck(s, {'P', key::Enter});
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string printed = ss.str();
    EXPECT_NE(printed.find("Bills Due"), std::string::npos);
    EXPECT_NE(printed.find("Credit Firm   :  ALPHA POWER"), std::string::npos);
    // BETA, due 08/01, is outside the window and must not appear in the print-out.
    EXPECT_EQ(printed.find("BETA PHONE"), std::string::npos);
    EXPECT_EQ(printed.find('\f'), std::string::npos) << "no page is ejected after the last bill";
    EXPECT_EQ(trimRight(con().rowText(24)), "Press any key");
}

TEST_F(CheckRun, NothingDuePrintsNothing) {
    const fs::path out = dir_ / "printer.out";
    setenv("DUEKEEP_PRINTER", out.c_str(), 1);
    HeadlessSession s(kToday);
    addBill("BETA PHONE", 2000, Date::fromYmd(1994, 8, 1));
    addBill("BAD DEBT", 500, kToday, true);
    runCheck(s, {'P', key::Enter});
    // The only bill in the window is deleted, so the printer file is never opened.
    EXPECT_FALSE(fs::exists(out)) << "not even an empty print job";
    EXPECT_EQ(trimRight(con().rowText(24)), "Press any key");
}

TEST_F(CheckRun, SettingsFileFoundWhateverItsCase) {
    // The settings file is renamed to lower case; ALPHA still being listed shows the check read
    // it.
    fs::rename("BILLSET.DTA", "billset.dta");
    HeadlessSession s(kToday);
    addBill("ALPHA POWER", 1250, Date::fromYmd(1994, 6, 13));
    runCheck(s, {'D', key::Enter});
    EXPECT_EQ(con().rowText(0).substr(1, 11), "ALPHA POWER");
}

TEST_F(CheckRun, MissingSettingsFileEndsWithItsMessage) {
    fs::remove("BILLSET.DTA");
    HeadlessSession s(kToday);
    db().closeAll();
    s.be().keys({key::Enter});
    EXPECT_THROW(dueBillsCheck(), ProgramEnd);
    EXPECT_EQ(trimRight(con().rowText(1)), " The setup file is missing.  Go to Setup to create a new one.");
    // An empty area A shows the check closed its tables before ending.
    EXPECT_EQ(db().area('A'), nullptr) << "closing clean-up closes the tables";
}

TEST_F(CheckRun, TestPrinterMessageStaysThreeSecondsThenClears) {
    // The printer path names a directory that does not exist, so printing cannot start.
    setenv("DUEKEEP_PRINTER", (dir_ / "nowhere" / "lpt1").c_str(), 1);
    HeadlessSession s(kToday);
    db().closeAll();
    s.be().keys({key::Enter, key::Enter, 'D', key::Enter});
    const long long before = s.be().elapsedMs;
    EXPECT_THROW(dueBillsCheck(), ProgramEnd);
    // At least 6000 ms of session time must pass, twice the three seconds in the test name, even
    // with the keys already queued.
    EXPECT_GE(s.be().elapsedMs - before, 6000);
}

}  // namespace
