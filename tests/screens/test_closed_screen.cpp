// The closed-bills screen: Edit with both pick lists and its two locks,
// Reports through the bill print-out, Total, and the entry failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/saved_vars.h"
#include "store/tables.h"
#include "screens/closed_screen.h"
#include "console/headless.h"
#include "core/keys.h"
#include "core/value.h"
#include "support/print_fixture.h"

using namespace dk::testsupport;

namespace dk {
namespace {


// Bound as a hot key in one test, to run a callback such as releasing another station's lock at a
// chosen point in the key script.
constexpr int kHotRelease = 400;  // a key code no terminal sends

// Every date in this file falls in 1994.
Date d(int m, int day) { return Date::fromYmd(1994, m, day); }

// Text fields come back padded with blanks to the field's width, so expected strings are padded
// the same way before they are compared.
std::string stored(const char* field, const std::string& v) {
    return padRight(v, std::size_t(fieldWidth(closedTable(), field)));
}

// The first record as the print-out shows it. Its two money strings are BALANCE 50000 and
// BILLAMOUNT 8000 in cents, printed as 500.00 and 80.00.
const PrintedBill kJane = {"JANE", "05/01/1994", "05/02/1994", "Check - 77", "$       500.00",
                           "$        80.00", "ACME POWER", "AP-1", "UTILITIES",
                           "BALANCE- CARRIED OVER", "PAYMENT PENDING", "JANE", "first payment"};
// CITY WATER as printed; its blank PAIDSTAT prints as an empty string. ZED RADIO, due 07/01, has
// no printed form because every report range here ends by 06/30.
const PrintedBill kBob = {"BOB", "06/30/1994", "06/29/1994", "Credit Card - VISA",
                          "$         0.00", "$       123.45", "CITY WATER", "CW-9", "WATER",
                          "PAID IN FULL", "", "BOB", ""};

// A sheet of closed bills.
void billSheet(Paper& p, const std::vector<PrintedBill>& bills) { billSheet(p, closedTable(), bills); }

// Closed bills in firm order; the first is the one the screen opens on.
void addClosedBills() {
    // ACME POWER is the record edits start on and the one first() reads back. The three AMOUNT
    // values, 5000, 12345 and 100, add up to 17445, which Total shows as 174.45.
    addRecord(closedTable(), {{"CREDITFIRM", Value("ACME POWER")},
                                       {"ACCOUNT", Value("AP-1")},
                                       {"NAME", Value("JANE")},
                                       {"DUEDATE", Value(d(5, 1))},
                                       {"DATEPAID", Value(d(5, 2))},
                                       {"AMOUNT", Value::num(5000)},
                                       {"BILLAMOUNT", Value::num(8000)},
                                       {"BALANCE", Value::num(50000)},
                                       {"STATUS", Value("BALANCE- CARRIED OVER")},
                                       {"PAIDSTAT", Value("PAYMENT PENDING")},
                                       {"PAYID", Value("Check - 77")},
                                       {"SUBJECT", Value("UTILITIES")},
                                       {"PAIDBY", Value("JANE")},
                                       {"NOTES", Value("first payment")}});
    addRecord(closedTable(), {{"CREDITFIRM", Value("CITY WATER")},
                                       {"ACCOUNT", Value("CW-9")},
                                       {"NAME", Value("BOB")},
                                       {"DUEDATE", Value(d(6, 30))},
                                       {"DATEPAID", Value(d(6, 29))},
                                       {"AMOUNT", Value::num(12345)},
                                       {"BILLAMOUNT", Value::num(12345)},
                                       {"BALANCE", Value::num(0)},
                                       {"STATUS", Value("PAID IN FULL")},
                                       {"PAIDSTAT", Value("")},
                                       {"PAYID", Value("Credit Card - VISA")},
                                       {"SUBJECT", Value("WATER")},
                                       {"PAIDBY", Value("BOB")},
                                       {"NOTES", Value("")}});
    // ZED RADIO leaves BALANCE, PAIDSTAT and NOTES unset. As the last record, it is where stepping
    // back from the first one wraps to.
    addRecord(closedTable(), {{"CREDITFIRM", Value("ZED RADIO")},
                                       {"ACCOUNT", Value("ZR")},
                                       {"NAME", Value("ANN")},
                                       {"DUEDATE", Value(d(7, 1))},
                                       {"DATEPAID", Value(d(7, 1))},
                                       {"AMOUNT", Value::num(100)},
                                       {"BILLAMOUNT", Value::num(100)},
                                       {"STATUS", Value("PAID IN FULL")},
                                       {"PAYID", Value("Other - cash")},
                                       {"SUBJECT", Value("FUN")},
                                       {"PAIDBY", Value("ANN")}});
}

class ClosedScreen : public ::testing::Test {
protected:
    // Creates every table, the three closed bills, two firms and three subjects; an edit picks its
    // firm and subject from these lists.
    void SetUp() override {
        createAllTables();
        addClosedBills();
        addRecord(firmsTable(), {{"CREDITFIRM", Value("ACME POWER")},
                                          {"ACCOUNT", Value("AP-1")},
                                          {"BALANCE", Value::num(45000)}});
        // BELL PHONE's balance of 7525 is what an edit that picks this firm writes into the closed
        // bill's BALANCE.
        addRecord(firmsTable(), {{"CREDITFIRM", Value("BELL PHONE")},
                                          {"ACCOUNT", Value("BP-2")},
                                          {"BALANCE", Value::num(7525)}});
        // Subjects are added in this order, so WATER sits one step right of UTILITIES in the pick
        // list.
        for (const char* subj : {"HOUSE", "UTILITIES", "WATER"})
            addRecord(subjectsTable(), {{"THESUBJECT", Value(subj)}});
        Settings settings;
        settings.warnDays = SavedNumber{500, {}};
        // The settings file must exist: without it the screen shows its setup message and returns.
        settings.owner = "JANE";
        ASSERT_TRUE(saveSettings("BILLSET.DTA", settings));
    }

    // Keys of an edit of the first record up to the firm pick list: new name,
    // due date, date paid and amount paid.
    void typeFirstFields() {
        // The name ends with Enter, the two dates are typed as eight digits with no Enter after
        // them, and the amount 60 is stored as 6000.
        s.be().type("JANE DOE");
        s.be().keys({key::Enter});
        s.be().type("06151994");
        s.be().type("06161994");
        s.be().type("60");
        s.be().keys({key::Enter});
    }
    // Pick BELL PHONE (one to the right of ACME POWER), keep firm and account
    // as picked, pick WATER (one to the right of UTILITIES), keep it.
    void pickFirmAndSubject() {
        // Each pick list is moved one step right and confirmed, then the values it filled in are
        // kept with Enter.
        s.be().keys({key::Right, key::Enter, key::Enter, key::Enter});
        s.be().keys({key::Right, key::Enter, key::Enter});
    }
    // Paid-by and notes typed over from their first position.
    void typeLastFields() {
        // Ctrl-Y empties each field before the new text, so nothing of the old paid-by or notes is
        // left behind.
        s.be().keys({key::CtrlY});
        s.be().type("007");
        s.be().keys({key::Enter, key::CtrlY});
        s.be().type("12345");
        s.be().keys({key::Enter});
    }

    // Opens its own shared handle and keeps it in reader, so a test can try a lock on the record
    // afterwards; go(1) is record number 1, the ACME POWER bill added first.
    Table& first() {
        bool busy = false;
        reader = Table::open("CLOSEOUT.DKT", false, busy);
        reader->clearIndexes();
        reader->setIndex("CLOSEOUT.SRT");
        reader->go(1);
        return *reader;
    }

    // The first record's values as addClosedBills wrote them.
    void expectUnchanged(const Table& t) {
        EXPECT_EQ(t.str("CREDITFIRM"), stored("CREDITFIRM", "ACME POWER"));
        EXPECT_EQ(t.str("NAME"), stored("NAME", "JANE"));
        EXPECT_EQ(t.date("DUEDATE"), d(5, 1));
        EXPECT_EQ(t.num("AMOUNT"), 5000);
        EXPECT_EQ(t.num("BALANCE"), 50000);
        EXPECT_EQ(t.str("SUBJECT"), stored("SUBJECT", "UTILITIES"));
        EXPECT_EQ(t.str("PAIDBY"), stored("PAIDBY", "JANE"));
    }

    TempDir dir;
    HeadlessSession s;
    std::unique_ptr<Table> reader;
};

// STATUS, PAIDSTAT, PAYID and BILLAMOUNT are not among the inputs, so they must keep the values
// the record already had.
TEST_F(ClosedScreen, EditWritesTwelveFieldsAndKeepsPayIdAndBillAmount) {
    s.be().keys({'E'});
    typeFirstFields();
    pickFirmAndSubject();
    typeLastFields();
    s.be().keys({key::Esc});

    CLOSED();
    EXPECT_EQ(s.be().pending(), 0u);

    const Table& t = first();
    EXPECT_EQ(t.str("CREDITFIRM"), stored("CREDITFIRM", "BELL PHONE"));
    EXPECT_EQ(t.str("ACCOUNT"), stored("ACCOUNT", "BP-2"));
    EXPECT_EQ(t.num("BALANCE"), 7525);  // the picked firm's balance
    EXPECT_EQ(t.str("NAME"), stored("NAME", "JANE DOE"));
    EXPECT_EQ(t.date("DUEDATE"), d(6, 15));
    EXPECT_EQ(t.date("DATEPAID"), d(6, 16));
    // The typed 60 is stored as 6000 cents.
    EXPECT_EQ(t.num("AMOUNT"), 6000);
    EXPECT_EQ(t.str("SUBJECT"), stored("SUBJECT", "WATER"));
    EXPECT_EQ(t.str("PAIDBY"), stored("PAIDBY", "007"));
    EXPECT_EQ(t.str("NOTES"), stored("NOTES", "12345"));
    EXPECT_EQ(t.str("STATUS"), stored("STATUS", "BALANCE- CARRIED OVER"));
    EXPECT_EQ(t.str("PAIDSTAT"), stored("PAIDSTAT", "PAYMENT PENDING"));
    EXPECT_EQ(t.str("PAYID"), stored("PAYID", "Check - 77"));
    EXPECT_EQ(t.num("BILLAMOUNT"), 8000);
    // Unlocked after the write; the screen closed its tables on leaving.
    EXPECT_TRUE(reader->rlock());
    for (char a : {'A', 'B', 'C'}) EXPECT_EQ(db().area(a), nullptr);
    EXPECT_NE(db().area('F'), nullptr);
}

// Esc leaves the firm list, a space dismisses its notice, and the record's own firm is kept while
// the other inputs still go in.
TEST_F(ClosedScreen, EscapedFirmPickListKeepsTheRecordsFirm) {
    s.be().keys({'E'});
    typeFirstFields();
    s.be().keys({key::Esc, ' ', key::Enter, key::Enter});  // pick list, its notice, firm, account
    s.be().keys({key::Enter, key::Enter});                 // subject list, subject
    typeLastFields();
    s.be().keys({key::Esc});
    CLOSED();
    const Table& t = first();
    EXPECT_EQ(t.str("CREDITFIRM"), stored("CREDITFIRM", "ACME POWER"));
    EXPECT_EQ(t.str("NAME"), stored("NAME", "JANE DOE"));
    EXPECT_EQ(t.str("SUBJECT"), stored("SUBJECT", "UTILITIES"));
}

// Another station holds record 1 for the whole run. Answering Q at the busy dialog both before the
// input and before the write leaves the record as it was.
TEST_F(ClosedScreen, QuitAtBothLocksWritesNothing) {
    OtherStation other("CLOSEOUT.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    s.be().keys({'E', 'Q'});  // first lock refused: the edit goes on
    typeFirstFields();
    pickFirmAndSubject();
    typeLastFields();
    s.be().keys({'Q', key::Esc});  // refused again before the write
    CLOSED();
    EXPECT_EQ(s.be().pending(), 0u);
    other.release();
    const Table& t = first();
    expectUnchanged(t);
    EXPECT_EQ(t.num("BILLAMOUNT"), 8000);
}

// The lock is refused with Q when the edit starts. The hot key releases it before the last inputs,
// so the lock taken before the write succeeds and the edit is stored.
TEST_F(ClosedScreen, LockRefusedAtTheStartIsTakenBeforeTheWrite) {
    OtherStation other("CLOSEOUT.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    con().bindHotKey(kHotRelease, [&] { other.release(); });
    s.be().keys({'E', 'Q'});
    typeFirstFields();
    pickFirmAndSubject();
    s.be().keys({kHotRelease});  // the other station lets go during the input
    typeLastFields();
    s.be().keys({key::Esc});
    CLOSED();
    EXPECT_EQ(s.be().pending(), 0u);
    const Table& t = first();
    EXPECT_EQ(t.str("CREDITFIRM"), stored("CREDITFIRM", "BELL PHONE"));
    EXPECT_EQ(t.str("NOTES"), stored("NOTES", "12345"));
}

// The range 05/01 to 06/30 takes in JANE, due 05/01, and BOB, due 06/30, so both ends count; ZED
// RADIO, due 07/01, is left out. The sheet ends with one form feed.
TEST_F(ClosedScreen, ReportsPrintsTheClosedBillsDueInTheRange) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    // " Reports " by the arrows (R picks " REW "), the range, OK at the printer check.
    s.be().keys({key::End, key::Left, key::Enter});
    s.be().type("05011994");
    s.be().type("06301994");
    s.be().keys({key::Enter});
    EXPECT_THROW(CLOSED(), ScriptExhausted);  // back at the menu

    Paper p;
    billSheet(p, {kJane, kBob});
    p.formFeed();
    EXPECT_EQ(prn.bytes(), p.stream());
    // The screen is back on the record it showed.
    EXPECT_EQ(con().rowText(8).substr(17, 10), "ACME POWER");
    // The highlight stays on the menu choice the report was run from.
    EXPECT_EQ(con().attrAt(21, 24), con().enhancedAttr());
}

// Three report runs in one visit. Each must end with a form feed, so the next run starts on a
// fresh sheet; a reversed range still sends the eject.
TEST_F(ClosedScreen, EveryReportsRunOfAVisitStartsAtTheTopOfASheet) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    struct Run {
        const char* from;
        const char* to;
        std::vector<PrintedBill> printed;
    };
    const Run runs[] = {
        {"05011994", "05311994", {kJane}},
        {"06301994", "05011994", {}},  // reversed: nothing but the page eject
        {"05011994", "06301994", {kJane, kBob}},
    };
    s.be().keys({key::End, key::Left});  // " Reports " by the arrows
    Paper p;
    for (const Run& r : runs) {
        s.be().keys({key::Enter});
        s.be().type(r.from);
        s.be().type(r.to);
        s.be().keys({key::Enter});  // OK at the printer check
        // A run that prints no bill adds only the page eject below.
        if (!r.printed.empty()) billSheet(p, r.printed);
        p.formFeed();
    }
    s.be().keys({key::Esc});
    CLOSED();
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_EQ(prn.bytes(), p.stream());
}

// R moves back from the first record and wraps to the last one, ZED RADIO. It sounds one tone of
// {100, 5} and leaves the REW choice highlighted.
TEST_F(ClosedScreen, LetterRStepsBack) {
    s.be().keys({'R'});
    EXPECT_THROW(CLOSED(), ScriptExhausted);
    EXPECT_EQ(con().rowText(8).substr(17, 9), "ZED RADIO");  // wrapped to the last record
    EXPECT_EQ(s.be().tones, (std::vector<Tone>{{100, 5}}));
    EXPECT_EQ(con().attrAt(21, 5), con().enhancedAttr());  // " REW "
}

// Every closed bill is deleted under its own lock before the screen opens.
TEST_F(ClosedScreen, EmptyTableShowsBlanksAndTotalsZero) {
    {
        bool busy = false;
        auto t = Table::open("CLOSEOUT.DKT", false, busy);
        for (std::uint32_t n = 1; n <= t->recCount(); ++n) {
            t->go(n);
            ASSERT_TRUE(t->rlock());
            t->deleteRec();
            t->unlock();
        }
    }
    s.be().keys({});
    EXPECT_THROW(CLOSED(), ScriptExhausted);
    // With no record to show, the name, date and firm read as blanks and the amount reads as zero.
    EXPECT_EQ(con().rowText(5).substr(17, 20), std::string(20, ' '));
    EXPECT_EQ(con().rowText(5).substr(62, 10), "  /  /    ");
    EXPECT_EQ(con().rowText(7).substr(62, 14), "$         0.00");
    EXPECT_EQ(con().rowText(8).substr(17, 30), std::string(30, ' '));

    // Total over the emptied table shows 0.00.
    s.be().keys({'T'});
    EXPECT_THROW(CLOSED(), ScriptExhausted);
    EXPECT_EQ(con().rowText(1).substr(40, 14), "$         0.00");
}

TEST_F(ClosedScreen, ReportsWithThePrinterNotReadySendsNothing) {
    // The printer file's directory does not exist, so nothing is sent; the test also checks that
    // the directory is not created.
    PrinterFile prn(dir.path().string() + "/missing/printer.out");
    s.be().keys({'F'});  // one step on: the screen shows CITY WATER
    s.be().keys({key::End, key::Left, key::Enter});
    s.be().type("05011994");
    s.be().type("06301994");
    s.be().keys({key::Enter, key::Esc});
    CLOSED();
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/missing"));
}

// 5000 + 12345 + 100 cents = 17445, shown as $ 174.45 in a fourteen-column field.
TEST_F(ClosedScreen, TotalAddsTheAmountsPaid) {
    s.be().keys({'T'});
    EXPECT_THROW(CLOSED(), ScriptExhausted);  // the total waits for a key
    EXPECT_EQ(con().rowText(1).substr(1, 37), "Total amount of bills in database is ");
    EXPECT_EQ(con().rowText(1).substr(40, 14), "$       174.45");
}

TEST_F(ClosedScreen, ScreenShowsTheRecordInItsColours) {
    EXPECT_THROW(CLOSED(), ScriptExhausted);
    Console& c = con();
    EXPECT_EQ(c.rowText(2).substr(36, 12), "CLOSED BILLS");
    EXPECT_EQ(c.rowText(8).substr(2, 8), "Rat Firm");
    EXPECT_EQ(c.rowText(5).substr(17, 20), stored("NAME", "JANE"));
    EXPECT_EQ(c.rowText(5).substr(62, 10), "05/01/1994");
    EXPECT_EQ(c.rowText(7).substr(62, 14), "$        50.00");
    EXPECT_EQ(c.rowText(8).substr(62, 14), "$        80.00");
    // STATUS is shown at its full field width, followed by the pay id, on row 13.
    const std::string status = stored("STATUS", "BALANCE- CARRIED OVER") + " Check - 77";
    EXPECT_EQ(c.rowText(13).substr(17, status.size()), status);
    EXPECT_EQ(c.rowText(14).substr(17, 15), "PAYMENT PENDING");
    // Labels and values use different colours; colorToAttr turns a colour string into the
    // attribute being compared.
    EXPECT_EQ(c.attrAt(8, 2), colorToAttr("W+/B"));
    EXPECT_EQ(c.attrAt(5, 17), colorToAttr("G+/B"));
    EXPECT_EQ(c.attrAt(4, 0), colorToAttr("W/B"));
    EXPECT_EQ(c.charAt(5, 60), 179);
    EXPECT_EQ(c.attrAt(21, 1), c.enhancedAttr());
}

TEST_F(ClosedScreen, MissingSetupFileSaysSoAndReturns) {
    std::filesystem::remove("BILLSET.DTA");
    s.be().keys({' '});
    CLOSED();
    EXPECT_EQ(con().rowText(1).substr(1, 60),
              "The setup file is missing.  Go to Setup to create a new one.");
    EXPECT_EQ(con().rowText(2).substr(0, 28), "Press any key to continue...");
}

TEST_F(ClosedScreen, BusyTableIsNamed) {
    // All tables are closed first, then another station holds CARDS.DKT exclusively, so each of
    // the screen's attempts to open it finds it busy.
    db().closeAll();
    OtherStation other("CARDS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    // Five open attempts, each waiting a second that no key cuts short.
    s.be().keys({key::None, key::None, key::None, key::None, key::None, ' '});
    // The final space in the key script dismisses the busy message.
    CLOSED();
    bool named = false;
    // rfind at position 0 can only match at the start of a row, so this asks whether any row
    // begins with the busy message.
    for (int r = 0; r < kRows; ++r) named = named || con().rowText(r).rfind("File busy - CARDS", 0) == 0;
    EXPECT_TRUE(named);
    EXPECT_EQ(s.be().pending(), 0u);
}

}  // namespace
}  // namespace dk
