// " Paid " through the bills screen: every kind of payment, the firm
// questions, and the tables afterwards field by field.
#include <optional>

#include "store/program.h"
#include "screens/bills_screen.h"
#include "support/short_waits.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// The session runs on this date; every DATEPAID the tests read back equals it.
const Date kToday = ymd(1994, 6, 15);
const Date kDue = ymd(1994, 7, 30);  // outside the warning period: no count screen

// The bill being paid, with every field set, and a bill after it.
Row payBillRow(const std::string& firmName = "FF POWER") {
    // Every field is set, with AMOUNT and BILLAMOUNT different, so expectCopied catches any field
    // dropped or swapped; amounts are in cents, so 8000 is 80.00. firmName lets the no-firm tests
    // point the bill at a firm that does not exist.
    return {{"CREDITFIRM", Value(firmName)},
            {"AMOUNT", money(8000)},
            {"PAIDBY", Value("AUNT VELA")},
            {"DUEDATE", Value(kDue)},
            {"ACCOUNT", Value("778-12")},
            {"BALANCE", money(45000)},
            {"STATUS", Value("BALANCE DUE")},
            {"NAME", Value("HOMER")},
            {"SUBJECT", Value("UTILITIES")},
            {"PAIDSTAT", Value("PAYMENT PENDING")},
            {"NOTES", Value("meter 4411")},
            {"BILLAMOUNT", money(9000)}};
}
// A bill of another firm, kept in the table so the screen has a next bill to show; it must come
// through every payment untouched.
Row laterBill() { return bill("ZED GAS", "9", 1500, kDue, "PAYMENT PENDING"); }

// Fields a payment copies from the bill unchanged.
void expectCopied(const Record& r) {
    // Used both for the closed record and for the new bill a split payment creates.
    EXPECT_EQ(r.s("CREDITFIRM"), "FF POWER");
    EXPECT_EQ(r.s("PAIDBY"), "AUNT VELA");
    EXPECT_EQ(r.s("ACCOUNT"), "778-12");
    EXPECT_EQ(r.m("BALANCE"), 45000);
    EXPECT_EQ(r.s("NAME"), "HOMER");
    EXPECT_EQ(r.s("SUBJECT"), "UTILITIES");
    EXPECT_EQ(r.s("PAIDSTAT"), "PAYMENT PENDING");
    EXPECT_EQ(r.s("NOTES"), "meter 4411");
    EXPECT_EQ(r.m("BILLAMOUNT"), 9000);
}

// Compared only as a prefix of PAYID, so anything the record holds past these positions is not
// checked.
const std::string kPayId = "Check - 1234                ";  // reference of 20 positions

// With the firm at 45000 and the bill at 8000: full pays 8000, leaving 37000; "92.50" pays 9250,
// 1250 over, leaving 35750; a partial 3000 leaves 42000 and 5000 owed, which a split turns into a
// new bill due on the typed 1994-07-01; Esc at the question closes nothing, keeps the firm at
// 45000 and leaves the bill open at 5000; "0" carried closes a record of 0. Full and over payments
// get no question, so their answer lists stay empty.
TEST(PaymentFlow, EachKindThroughTheScreen) {
    struct Case {
        const char* name;
        const char* typed;          // amount typed ("" keeps the amount due)
        bool enter;                 // Enter after the amount (a full field leaves by itself)
        std::vector<int> answer;    // keys at the carry-over question and after
        const char* status;         // of the closed record; nullptr: none written
        Money closedAmount;
        std::optional<Money> newBill;
        Money firmBalance;
        std::optional<Money> billLeft;  // AMOUNT of the bill when it stays
    } cases[] = {
        {"full", "", true, {}, "PAID IN FULL", 8000, std::nullopt, 37000, std::nullopt},
        {"over", "92.50", false, {}, "OVERPAYMENT OF 12.50", 9250, std::nullopt, 35750, std::nullopt},
        {"carry", "30", true, {'Y'}, "BALANCE- CARRIED OVER", 3000, std::nullopt, 42000, std::nullopt},
        {"split", "30", true, {'N', '0', '7', '0', '1', '1', '9', '9', '4'}, "BALANCE- SPLIT PAYMENT",
         3000, 5000, 42000, std::nullopt},
        {"esc", "30", true, {key::Esc}, nullptr, 0, std::nullopt, 45000, 5000},
        {"nothing paid, carried", "0", true, {'Y'}, "BALANCE- CARRIED OVER", 0, std::nullopt, 45000,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir d;
        d.make({payBillRow(), laterBill()}, {firm("FF POWER", "778-12", 45000)});
        RecordingSession s(kToday);
        s.be().keys({'P', key::Enter});  // Paid, " Check "
        s.be().type("1234");
        s.be().keys({key::Enter, key::Enter});  // check number, date paid
        if (*c.typed) s.be().type(c.typed);
        if (c.enter) s.be().keys({key::Enter});
        s.be().keys({'Y'});  // the firm shown is the one
        for (int k : c.answer) s.be().keys({k});
        s.be().keys({key::Enter, key::Esc});  // the closing window, the menu
        // Runs the scripted screen to the end; pending() must then be zero, so no key was left
        // unread.
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);

        // The next bill is on screen with " Paid " highlighted.
        const ScreenImage& last = s.be().shots.back();
        // Row 8 shows the next firm, so after a payment the screen has moved on to the following
        // bill.
        EXPECT_TRUE(shows(last, 8, 17, "ZED GAS "));
        EXPECT_NE(atAt(last, 20, 38), colorToAttr("GR+/R"));

        // Read from the files after the screen returns, not from the session.
        const std::vector<Record> bills = readAll(billsTable());
        const std::vector<Record> closed = readAll(closedTable());
        const std::vector<Record> firms = readAll(firmsTable());
        // One firm in each case; its balance falls by the amount closed, so the Esc case leaves it
        // at 45000.
        ASSERT_EQ(firms.size(), 1u);
        EXPECT_EQ(firms[0].m("BALANCE"), c.firmBalance);

        if (c.status) {
            ASSERT_EQ(closed.size(), 1u);
            const Record& r = closed[0];
            expectCopied(r);
            EXPECT_EQ(r.m("AMOUNT"), c.closedAmount);
            EXPECT_EQ(r.d("DUEDATE"), kDue);
            EXPECT_EQ(r.s("STATUS"), c.status);
            EXPECT_EQ(r.d("DATEPAID"), kToday);
            EXPECT_EQ(r.f.at("PAYID").text().substr(0, kPayId.size()), kPayId);
        } else {
            EXPECT_TRUE(closed.empty());
        }

        // Open FF POWER bills left: the new bill after a split, the reduced original after Esc,
        // none otherwise; expectCopied then checks that the new bill carries the old fields.
        std::vector<Record> open;
        for (const Record& r : bills)
            if (r.s("CREDITFIRM") == "FF POWER") open.push_back(r);
        if (c.newBill) {
            ASSERT_EQ(open.size(), 1u);
            const Record& n = open[0];
            expectCopied(n);
            EXPECT_EQ(n.m("AMOUNT"), *c.newBill);
            EXPECT_EQ(n.d("DUEDATE"), ymd(1994, 7, 1));
            EXPECT_EQ(n.s("STATUS"), "BALANCE- SPLIT PAYMENT");
            EXPECT_EQ(n.d("DATEPAID"), kToday);
            EXPECT_EQ(n.f.at("PAYID").text().substr(0, kPayId.size()), kPayId);
        } else if (c.billLeft) {
            ASSERT_EQ(open.size(), 1u);
            EXPECT_EQ(open[0].m("AMOUNT"), *c.billLeft);
            EXPECT_EQ(open[0].s("STATUS"), "BALANCE DUE");
            EXPECT_EQ(open[0].d("DATEPAID"), kToday);
            EXPECT_EQ(open[0].s("PAYID"), "");
        } else {
            EXPECT_TRUE(open.empty());
        }
        EXPECT_EQ(bills.size(), open.size() + 1);  // ZED GAS untouched
    }
}

// The shot indices must rise from the Paid by window to the firm question to the closing window,
// so the windows appear in that order; the firm balance shown is 45000, before the deduction.
TEST(PaymentFlow, WindowsOfOverAndCarriedPayments) {
    {
        DataDir d;
        d.make({payBillRow()}, {firm("FF POWER", "778-12", 45000)});
        RecordingSession s(kToday);
        // Enter takes " Check ", an empty check number and the date; "92.50" fills the amount
        // field, so 'Y' answers the firm question directly.
        s.be().keys({'P', key::Enter, key::Enter, key::Enter});
        s.be().type("92.50");
        s.be().keys({'Y', key::Enter, key::Esc});
        CLBILLS();
        const auto& shots = s.be().shots;
        const int paidBy = findShot(shots, 12, 12, "Paid by:");
        ASSERT_GE(paidBy, 0);
        EXPECT_TRUE(shows(shots[paidBy], 12, 22, " Check "));
        EXPECT_TRUE(shows(shots[paidBy], 12, 44, " Cancel "));
        EXPECT_EQ(trimRight(rowOf(shots[paidBy], 24)), "Select this if you paid the bill using a check");
        const int confirm = findShot(shots, 12, 12, "Firm   : FF POWER");
        ASSERT_GT(confirm, paidBy);
        EXPECT_TRUE(shows(shots[confirm], 13, 12, "Account: 778-12"));
        EXPECT_TRUE(shows(shots[confirm], 14, 12, "Balance: " + moneyPicture(45000, "$##,###,###.##")));
        const int done = findShot(shots, 12, 12, "Bill Paid!");
        ASSERT_GT(done, confirm);
        EXPECT_TRUE(shows(shots[done], 13, 12, "Moved to Close-Out Area"));
        EXPECT_TRUE(shows(shots[done], 14, 12, "OVERPAYMENT OF 12.50"));
        EXPECT_EQ(atAt(shots[done], 14, 12), colorToAttr("W*/R"));
        EXPECT_EQ(chAt(shots[done], 16, 70), 217);  // window 10,10 to 16,70
    }
    {
        DataDir d;
        d.make({payBillRow()}, {firm("FF POWER", "778-12", 45000)});
        RecordingSession s(kToday);
        s.be().keys({'P', key::Enter, key::Enter, key::Enter});
        s.be().type("30");
        s.be().keys({key::Enter, 'Y', 'Y', key::Enter, key::Esc});
        CLBILLS();
        const auto& shots = s.be().shots;
        const int q = findShot(shots, 12, 12, "Will the Balance carry over to next month?");
        ASSERT_GE(q, 0);
        EXPECT_NE(atAt(shots[q], 12, 65), atAt(shots[q], 12, 60));  // " No " highlighted
        EXPECT_EQ(trimRight(rowOf(shots[q], 24)), "You will pay the Balance later in a couple of days");
        // Searching from q on finds the window that follows the question; "You still owe" shows
        // 8000 - 3000 = 5000.
        const int w = findShot(shots, 12, 12, "Partial Bill Paid", q);
        ASSERT_GT(w, q);
        EXPECT_TRUE(shows(shots[w], 14, 12, "You still owe " + moneyPicture(5000, "$##,###,###.##")));
        EXPECT_TRUE(shows(shots[w], 15, 12, "This should appear on next month's bill."));
    }
}

// "1" is the check number, so PAYID reads "Check - 1"; the third Enter keeps the amount due before
// the no-firm question appears.
TEST(PaymentFlow, NoFirmFoundBothAnswers) {
    // " No ": only the payment date is left on the bill.
    {
        DataDir d;
        d.make({payBillRow("NO SUCH FIRM")}, {firm("FF POWER", "778-12", 45000)});
        RecordingSession s(kToday);
        s.be().keys({'P', key::Enter});
        s.be().type("1");
        s.be().keys({key::Enter, key::Enter, key::Enter, key::Enter /* " No " */, key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int q = findShot(shots, 12, 12, "No Payable Firm found for this bill.");
        ASSERT_GE(q, 0);
        EXPECT_TRUE(shows(shots[q], 13, 12, "Ignore Firm and process bill?"));
        EXPECT_EQ(trimRight(rowOf(shots[q], 24)),
                  "This bill requires that a Firm balance be present to deduct. Cancel!");
        // On " No " a "Could not lock record" window follows the question; the next Enter closes
        // it.
        ASSERT_GE(findShot(shots, 12, 12, "Could not lock record", q), 0);
        // The firm tone, then the wrap of the step to the next bill.
        EXPECT_EQ(s.be().tones, (std::vector<Tone>{{200, 10}, {40, 5}}));
        const std::vector<Record> bills = readAll(billsTable());
        ASSERT_EQ(bills.size(), 1u);
        EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
        EXPECT_EQ(bills[0].s("STATUS"), "BALANCE DUE");
        EXPECT_EQ(bills[0].d("DATEPAID"), kToday);
        EXPECT_TRUE(readAll(closedTable()).empty());
        EXPECT_EQ(readAll(firmsTable())[0].m("BALANCE"), 45000);
    }
    // " Yes ": closed without reducing any firm.
    {
        DataDir d;
        d.make({payBillRow("NO SUCH FIRM")}, {firm("FF POWER", "778-12", 45000)});
        RecordingSession s(kToday);
        s.be().keys({'P', key::Enter});
        s.be().type("1");
        s.be().keys({key::Enter, key::Enter, key::Enter, 'Y', key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        EXPECT_TRUE(readAll(billsTable()).empty());
        const std::vector<Record> closed = readAll(closedTable());
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].s("CREDITFIRM"), "NO SUCH FIRM");
        EXPECT_EQ(closed[0].s("STATUS"), "PAID IN FULL");
        EXPECT_EQ(closed[0].s("PAYID"), "Check - 1");
        // The unknown firm is skipped, so FF POWER keeps 45000.
        EXPECT_EQ(readAll(firmsTable())[0].m("BALANCE"), 45000);
    }
}

// Two firms share the name, with another name between them; each 'N' shows the other one and adds
// exactly one shot, and 'Y' on SECOND takes the 8000 from it: 30000 becomes 22000 while FIRST and
// X keep theirs.
TEST(PaymentFlow, NextAlternatesBetweenFirmsOfOneName) {
    DataDir d;
    d.make({payBillRow()},
           {firm("FF POWER", "FIRST", 10000), firm("AAA", "X", 100), firm("FF POWER", "SECOND", 30000)});
    RecordingSession s(kToday);
    s.be().keys({'P', key::Enter, key::Enter, key::Enter, key::Enter,
                 'N', 'N', 'N', 'Y',  // second, first, second: confirmed
                 key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const auto& shots = s.be().shots;
    const int first = findShot(shots, 13, 12, "Account: FIRST");
    ASSERT_GE(first, 0);
    EXPECT_TRUE(shows(shots[first + 1], 13, 12, "Account: SECOND"));
    EXPECT_TRUE(shows(shots[first + 2], 13, 12, "Account: FIRST "));
    EXPECT_TRUE(shows(shots[first + 3], 13, 12, "Account: SECOND"));
    // After " Next " the highlight stays on it.
    EXPECT_NE(atAt(shots[first + 1], 16, 20), atAt(shots[first + 1], 16, 15));
    // The help text is 39 letters, and blanks follow up to column 52, so any longer help shown
    // before is cleared rather than left behind.
    EXPECT_EQ(trimRight(rowOf(shots[first + 1], 24)).size(), 39u);
    EXPECT_EQ(rowOf(shots[first + 1], 24).substr(0, 52), "Show me another Firm with the same name             ");

    const std::vector<Record> firms = readAll(firmsTable());
    ASSERT_EQ(firms.size(), 3u);
    std::map<std::string, Money> balances;
    for (const Record& f : firms) balances[f.s("ACCOUNT")] = f.m("BALANCE");
    EXPECT_EQ(balances, (std::map<std::string, Money>{{"FIRST", 10000}, {"SECOND", 22000}, {"X", 100}}));
}

// The firm holds exactly the bill's 8000, so paying in full leaves 0 and brings the PAID OFF
// question after the closing window; the tone {100, 5} must be among those played, and 'N' keeps
// the firm at 0.
TEST(PaymentFlow, PaidOffFirmIsOfferedForDeletion) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        DataDir d;
        d.make({payBillRow()}, {firm("FF POWER", "778-12", 8000)});
        RecordingSession s(kToday);
        // The Enter after 'Y' closes the Bill Paid window; the next key answers the deletion
        // question.
        s.be().keys({'P', key::Enter, key::Enter, key::Enter, key::Enter, 'Y', key::Enter,
                     yes ? 'Y' : 'N', key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int q = findShot(shots, 1, 1, "PAID OFF!!!");
        ASSERT_GE(q, 0);
        EXPECT_EQ(trimRight(rowOf(shots[q], 3)), " According to the information you have entered, FF POWER");
        EXPECT_TRUE(shows(shots[q], 4, 1, "has been paid off!"));
        EXPECT_TRUE(shows(shots[q], 6, 1, "Would you like to delete it from your PAYABLE FIRMS?"));
        EXPECT_TRUE(shows(shots[q], 6, 60, " Yes "));
        EXPECT_TRUE(shows(shots[q], 6, 65, " No "));
        bool paidOffTone = false;
        for (const Tone& t : s.be().tones) paidOffTone = paidOffTone || t == Tone{100, 5};
        EXPECT_TRUE(paidOffTone);
        const std::vector<Record> firms = readAll(firmsTable());
        if (yes) {
            EXPECT_TRUE(firms.empty());
        } else {
            ASSERT_EQ(firms.size(), 1u);
            EXPECT_EQ(firms[0].m("BALANCE"), 0);
        }
    }
}

// One Left from " Check ", the first choice, lands on " Cancel " at the far right, so the choice
// bar wraps; unlike Esc at the carry question, DATEPAID stays blank.
TEST(PaymentFlow, CancelChangesNothingAndShowsTheNextBill) {
    DataDir d;
    d.make({payBillRow(), laterBill()}, {firm("FF POWER", "778-12", 45000)});
    RecordingSession s2(kToday);
    // " Cancel " is reached with the arrows: its letter belongs to " Check ".
    s2.be().keys({'P', key::Left, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s2.be().pending(), 0u);
    // After a cancel the screen still steps on to ZED GAS.
    EXPECT_TRUE(shows(s2.be().shots.back(), 8, 17, "ZED GAS "));
    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 2u);
    EXPECT_TRUE(bills[0].d("DATEPAID").blank());
    EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
    EXPECT_TRUE(readAll(closedTable()).empty());
}

// A refused append never leaves the payment half-recorded: the bill is
// still open and unmarked.
TEST(PaymentFlow, RefusedClosedAppendLeavesTheBillOpen) {
    // The other station holds the append lock on CLOSEOUT.DKT, and ready() confirms it before the
    // session starts; the full payment then fails at the append and ends the program with
    // ProgramEnd.
    ShortWaits waits;
    DataDir d;
    d.make({payBillRow()}, {firm("FF POWER", "778-12", 45000)});
    OtherStation other("CLOSEOUT.DKT", {.appendLock = true});
    ASSERT_TRUE(other.ready());
    RecordingSession s(kToday);
    s.be().keys({'P', key::Enter, key::Enter, key::Enter, key::Enter, 'Y'});
    EXPECT_THROW(CLBILLS(), ProgramEnd);
    EXPECT_EQ(s.be().pending(), 0u);
    // Written on the next screen line, over whatever the window left there.
    bool netError = false;
    for (int r = 0; r < kRows; ++r) netError = netError || con().rowText(r).starts_with("Net error");
    EXPECT_TRUE(netError);
    // The program ended by an exception, so its open tables are closed before the files are read
    // back.
    db().closeAll();
    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].s("CREDITFIRM"), "FF POWER");
    EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
    EXPECT_TRUE(readAll(closedTable()).empty());
    // The firm keeps its balance: paying again later does not take it twice.
    const std::vector<Record> firms = readAll(firmsTable());
    ASSERT_EQ(firms.size(), 1u);
    EXPECT_EQ(firms[0].m("BALANCE"), 45000);
}

// The lock is on DUEKEEP.DKT, refused when the split writes its new bill after the date is typed;
// whatever the order of the writes, the test requires that none of them remains.
TEST(PaymentFlow, RefusedNewBillAppendRecordsNothing) {
    ShortWaits waits;
    DataDir d;
    d.make({payBillRow()}, {firm("FF POWER", "778-12", 45000)});
    OtherStation other("DUEKEEP.DKT", {.appendLock = true});
    ASSERT_TRUE(other.ready());
    RecordingSession s(kToday);
    s.be().keys({'P', key::Enter, key::Enter, key::Enter});
    s.be().type("30");
    s.be().keys({key::Enter, 'Y', 'N'});
    // The typed date fills its field, so no Enter follows it.
    s.be().type("07011994");
    EXPECT_THROW(CLBILLS(), ProgramEnd);
    db().closeAll();
    // Nothing of the payment: no closed record, the bill and the firm as before.
    EXPECT_TRUE(readAll(closedTable()).empty());
    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
    EXPECT_EQ(bills[0].s("STATUS"), "BALANCE DUE");
    const std::vector<Record> firms = readAll(firmsTable());
    ASSERT_EQ(firms.size(), 1u);
    EXPECT_EQ(firms[0].m("BALANCE"), 45000);
}

}  // namespace
