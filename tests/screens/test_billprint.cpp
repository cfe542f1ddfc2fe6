// Bill print-outs of the bills screen's Reports: the printer stream byte
// for byte, and what happens when the run is declined or cannot print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/print_fixture.h"
#include "screens/billprint.h"
#include "store/tables.h"
#include "console/headless.h"
#include "core/keys.h"
#include "core/value.h"

using namespace dk::testsupport;

namespace dk {
namespace {


struct Bill {
    std::string firm, account, name;
    Date due, paid;
    std::string payid;
    std::string balanceText;  // BALANCE as the picture shows it
    Money balance;
    std::string billAmountText;
    Money billAmount;
    std::string subject, status, paidstat, paidby, notes;
};

Date d(int m, int day) { return Date::fromYmd(1994, m, day); }

// In firm order, as the index gives them. The "\x82" is an e acute in code page 437.
const std::vector<Bill>& bills() {
    static const std::vector<Bill> b = {
        {"ACME POWER", "A-100", "JOS\x82 RIVERA", d(6, 1), Date(), "", "$     1,234.56", 123456,
         "$        99.95", 9995, "UTILITIES", "BALANCE DUE", "PAYMENT PENDING - PAY NOW!", "JOSE",
         "first of the month"},
        {"BELL PHONE", "B-7", "ANN", d(5, 31), Date(), "", "$        10.00", 1000,
         "$        10.00", 1000, "PHONE", "BALANCE DUE", "LATE PAYMENT - PAY NOW!", "ANN", ""},
        {"CITY WATER", "C-3", "ANN", d(6, 10), d(6, 2), "Check - 1001", "$    12,000.00", 1200000,
         "$        45.10", 4510, "WATER", "PAID IN FULL", "", "ANN", "quarterly"},
        {"DELTA GAS", "D-44", "BOB", d(6, 30), Date(), "", "$         0.00", 0, "$        61.00",
         6100, "HEAT", "BALANCE DUE", "PAYMENT PENDING", "BOB", ""},
        {"EAGLE CABLE", "E-1", "BOB", d(7, 1), Date(), "", "$         5.00", 500, "$        29.99",
         2999, "TV", "BALANCE DUE", "", "BOB", ""},
        {"FOX INSURANCE", "F-900", "CAROL", d(6, 15), Date(), "", "$ 1,000,000.00", 100000000,
         "$       250.00", 25000, "INSURANCE", "BALANCE DUE", "PAYMENT PENDING - PAY NOW!", "CAROL",
         "car and house"},
        {"GULF OIL", "G-2", "DAN", d(6, 20), Date(), "", "$        -3.50", -350, "$        80.00",
         8000, "CAR", "BALANCE DUE", "PAYMENT PENDING - PAY NOW!", "DAN", "diesel"},
    };
    return b;
}

void addBills() {
    for (const Bill& b : bills())
        addRecord(billsTable(),
                           {{"CREDITFIRM", Value(b.firm)},
                            {"ACCOUNT", Value(b.account)},
                            {"NAME", Value(b.name)},
                            {"DUEDATE", Value(b.due)},
                            {"DATEPAID", Value(b.paid)},
                            {"PAYID", Value(b.payid)},
                            {"BALANCE", Value::num(b.balance)},
                            {"BILLAMOUNT", Value::num(b.billAmount)},
                            {"AMOUNT", Value::num(b.billAmount)},
                            {"SUBJECT", Value(b.subject)},
                            {"STATUS", Value(b.status)},
                            {"PAIDSTAT", Value(b.paidstat)},
                            {"PAIDBY", Value(b.paidby)},
                            {"NOTES", Value(b.notes)}});
}

// A bill as its block prints it.
PrintedBill printed(const Bill& b) {
    const std::string paid = b.paid.blank() ? std::string("  /  /    ") : b.paid.text();
    return {b.name,    b.due.text(), paid,     b.payid,   b.balanceText, b.billAmountText, b.firm,
            b.account, b.subject,    b.status, b.paidstat, b.paidby,     b.notes};
}

// June 1994, bounds included: ACME, CITY, DELTA, FOX and GULF.
std::string fiveBillRun() {
    const auto& b = bills();
    Paper p;
    billSheet(p, billsTable(), {printed(b[0]), printed(b[2]), printed(b[3]), printed(b[5])});
    p.formFeed();
    billSheet(p, billsTable(), {printed(b[6])});
    p.formFeed();  // the run's closing eject
    return p.stream();
}

class BillReports : public ::testing::Test {
protected:
    void SetUp() override {
        createAllTables();
        addBills();
        bills().goTop();
        bills().skip(2);  // the screen shows CITY WATER
        shownRec = bills().recno();
    }
    // From-date, to-date, then Yes at "Continue?" and OK at the printer check.
    void answer(const std::string& from, const std::string& to) {
        s.be().type(from);
        s.be().type(to);
        s.be().keys({key::Enter, key::Enter});
    }
    static Table& bills() { return *db().area(billsTable().area); }
    TempDir dir;
    HeadlessSession s;
    std::uint32_t shownRec = 0;
};

TEST_F(BillReports, FiveBillsPrintFourToAPageWithHeadingsAndFormFeeds) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    con().say(0, 0, "the bills screen");
    const ScreenImage before = con().saveScreen();
    answer("06011994", "06301994");

    billReports(bills());

    EXPECT_EQ(prn.bytes(), fiveBillRun());
    EXPECT_EQ(s.be().pending(), 0u);
    // Back on the bill the screen showed, with the screen as it was.
    EXPECT_EQ(bills().recno(), shownRec);
    EXPECT_EQ(bills().str("CREDITFIRM").substr(0, 10), "CITY WATER");
    EXPECT_TRUE(con().saveScreen() == before);
}

// Fields filled to their width: no line of the sheet passes column 80 (a
// spooler would wrap it into a line of its own), and nothing is lost.
TEST_F(BillReports, FullFieldsStayWithinTheEightyColumns) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    const std::string payid = "Credit Card - 12345678901234567890";        // 34, the width
    const std::string notes = std::string(62, 'n') + "!";                   // 63, the width
    bills().go(shownRec);
    ASSERT_TRUE(bills().rlock());
    bills().put("PAYID", Value(payid));
    bills().put("NOTES", Value(notes));
    bills().unlock();
    answer("06101994", "06101994");  // CITY WATER alone
    billReports(bills());
    const std::string run = prn.bytes();
    std::size_t longest = 0;
    std::size_t width = 0;  // of the line being printed
    for (char c : run) {
        if (c == '\r' || c == '\n' || c == '\f') width = 0;
        else longest = std::max(longest, ++width);
    }
    EXPECT_LE(longest, 80u) << run;
    EXPECT_NE(run.find("Pay method/#: " + payid + "\r\n"), std::string::npos) << run;
    EXPECT_NE(run.find("Notes         :  " + notes), std::string::npos) << run;
}

TEST_F(BillReports, SecondRunStartsAgainWithTheHeadingOnANewSheet) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    answer("06011994", "06301994");
    billReports(bills());
    answer("06011994", "06301994");
    billReports(bills());
    // The destination file is appended to: two identical runs.
    EXPECT_EQ(prn.bytes(), fiveBillRun() + fiveBillRun());
}

TEST_F(BillReports, FromDateAfterToDatePrintsOnlyTheEject) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    answer("06301994", "06011994");
    billReports(bills());
    EXPECT_EQ(prn.bytes(), "\f\r");
}

TEST_F(BillReports, NoAtContinueSendsNothing) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    const ScreenImage before = con().saveScreen();
    s.be().type("06011994");
    s.be().type("06301994");
    s.be().keys({key::Right, key::Enter});  // " No "
    billReports(bills());
    EXPECT_FALSE(prn.exists());
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_EQ(bills().recno(), shownRec);
    EXPECT_TRUE(con().saveScreen() == before);
}

TEST_F(BillReports, EscAtContinueSendsNothing) {
    PrinterFile prn(dir.path().string() + "/printer.out");
    s.be().type("06011994");
    s.be().type("06301994");
    s.be().keys({key::Esc});
    billReports(bills());
    EXPECT_FALSE(prn.exists());
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST_F(BillReports, PrinterNotReadyShowsTheNotice) {
    // A destination that cannot be written is a printer that is not ready.
    PrinterFile prn(dir.path().string() + "/no-such-dir/printer.out");
    s.be().type("06011994");
    s.be().type("06301994");
    s.be().keys({key::Enter});  // Yes at "Continue?"
    // The notice is up when the script runs out at its OK.
    EXPECT_THROW(billReports(bills()), ScriptExhausted);
    EXPECT_NE(con().rowText(12).find("Printer is NOT ready to print"), std::string::npos);
}

TEST_F(BillReports, PrinterNotReadySendsNothing) {
    PrinterFile prn(dir.path().string() + "/no-such-dir/printer.out");
    const ScreenImage before = con().saveScreen();
    answer("06011994", "06301994");
    billReports(bills());
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/no-such-dir"));
    EXPECT_EQ(bills().recno(), shownRec);
    EXPECT_TRUE(con().saveScreen() == before);
}

}  // namespace
}  // namespace dk
