// Add and Edit through the bills screen, with the firm and subject pick lists.
#include "store/program.h"
#include "screens/bills_screen.h"
#include "support/short_waits.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kToday = ymd(1994, 6, 15);
const std::uint8_t kWR = colorToAttr("W/R");

TEST(BillEntry, AddWithEscInFirmListBeforeAnyPick) {
    DataDir d;
    d.make({}, {firm("ACME", "A-1", 20000)}, {}, {"AUTO", "RENT"}, 4, "OWNER");
    RecordingSession s(kToday);
    s.be().keys({'A', key::Enter, key::Enter,  // name and due date kept
                 key::Esc, key::Enter,          // firm list: nothing picked, notice
                 key::Enter, key::Enter});      // firm and account kept blank
    s.be().type("150");
    s.be().keys({key::Enter, 'K',  // any amount is above a balance of 0: keep it
                 'C',              // " Complete  " without a firm counts as " Bill total "
                 key::Enter});     // subject list: the first subject
    s.be().keys({key::Enter});
    // Caps Lock is on since the pick lists: "Bob" arrives as "BOB".
    s.be().type("Bob");
    s.be().keys({key::Enter, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);

    const auto& shots = s.be().shots;
    const int notice = findShot(shots, 1, 0, "You did not select a credit firm.  A Payable Firm is required if you are ");
    ASSERT_GE(notice, 0);
    EXPECT_EQ(trimRight(rowOf(shots[notice], 10)),
              "this section (Bills) and EDIT this entry to select the required Credit Frim.");
    EXPECT_EQ(trimRight(rowOf(shots[notice], 15)),
              "Leave it blank, or enter a person's name, a one time bill's ID name, etc...");

    const int over = findShot(shots, 12, 4, "The amount you have specified is greater than the amount owed to the firm.");
    ASSERT_GT(over, notice);
    const ScreenImage& w = shots[over];
    EXPECT_TRUE(shows(w, 13, 4, "The bill should be less than or equal to the firm amount."));
    EXPECT_TRUE(shows(w, 14, 4, "You may change the amount you have entered or keep the overstated amount."));
    EXPECT_TRUE(shows(w, 16, 4, " Enter new amount "));
    EXPECT_TRUE(shows(w, 16, 22, " Keep overstated amount "));
    EXPECT_NE(atAt(w, 16, 4), kWR);  // highlight on the first
    EXPECT_EQ(atAt(w, 16, 22), kWR);
    EXPECT_EQ(chAt(w, 10, 1), 218);
    EXPECT_EQ(chAt(w, 18, 78), 217);
    EXPECT_EQ(chAt(w, 11, 2), 255);

    const int choice = findShot(shots, 12, 12, "Amount due for this bill?", over);
    ASSERT_GT(choice, over);
    const ScreenImage& c = shots[choice];
    EXPECT_TRUE(shows(c, 12, 52, moneyPicture(0, "$##,###,###.##")));
    EXPECT_TRUE(shows(c, 13, 52, moneyPicture(15000, "$##,###,###.##")));
    EXPECT_TRUE(shows(c, 12, 39, " Complete  "));
    EXPECT_TRUE(shows(c, 13, 39, " Bill total "));
    EXPECT_EQ(atAt(c, 12, 39), kWR);
    EXPECT_NE(atAt(c, 13, 39), kWR);  // balance differs from the amount
    EXPECT_EQ(trimRight(rowOf(c, 24)), "You specify the amount on the bill");

    // Back on the bills screen with " Edit " highlighted.
    const ScreenImage& last = shots.back();
    EXPECT_TRUE(shows(last, 6, 62, moneyPicture(15000, "$##,###,###.##")));
    EXPECT_TRUE(shows(last, 20, 15, " Edit "));
    EXPECT_NE(atAt(last, 20, 15), colorToAttr("GR+/R"));

    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    const Record& b = rows[0];
    EXPECT_EQ(b.s("CREDITFIRM"), "");
    EXPECT_EQ(b.s("ACCOUNT"), "");
    EXPECT_EQ(b.m("BALANCE"), 0);
    EXPECT_EQ(b.m("AMOUNT"), 15000);
    EXPECT_EQ(b.m("BILLAMOUNT"), 15000);
    EXPECT_EQ(b.s("NAME"), "OWNER");
    EXPECT_EQ(b.d("DUEDATE"), kToday);
    EXPECT_EQ(b.s("STATUS"), "BALANCE DUE");
    EXPECT_EQ(b.s("PAIDSTAT"), "PAYMENT PENDING - PAY NOW!");
    EXPECT_EQ(b.s("SUBJECT"), "AUTO");
    EXPECT_EQ(b.s("PAIDBY"), "BOB");
    EXPECT_TRUE(b.d("DATEPAID").blank());
    EXPECT_EQ(b.s("PAYID"), "");

    EXPECT_TRUE(con().capsLock());
    // Subject picked with its two tones, then the due-today tone.
    const std::vector<Tone> tail(s.be().tones.end() - 3, s.be().tones.end());
    EXPECT_EQ(tail, (std::vector<Tone>{{100, 1}, {150, 1}, {500, 1}}));
}

TEST(BillEntry, FirmListStepsAndOverstatedAmountRetyped) {
    DataDir d;
    d.make({}, {firm("ACME", "A-1", 125000), firm("BETA", "B-2", 20000)}, {}, {"AUTO"}, 4, "OWNER");
    RecordingSession s(kToday);
    s.be().keys({'A', key::Enter});
    s.be().type("06201994");                       // due in five days; the full field ends the entry
    s.be().keys({'b', key::Left, key::Left, key::Right, key::Enter});  // caps on: 'b' arrives as 'B'
    s.be().keys({key::Enter, key::Enter});
    s.be().type("1300");
    s.be().keys({key::Enter, key::Enter});         // overstated: enter a new amount
    s.be().type("100");
    s.be().keys({key::Enter, key::Up, key::Enter,  // " Complete  ": the firm's balance
                 key::Esc, key::Enter,             // subject list: nothing picked, notice
                 key::Enter, key::Enter, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);

    const auto& shots = s.be().shots;
    const int list = findShot(shots, 10, 12, "Please select a Credit Firm:");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(shows(shots[list], 12, 12, "Firm   : ACME"));
    EXPECT_TRUE(shows(shots[list], 13, 12, "Account: A-1"));
    EXPECT_TRUE(shows(shots[list], 15, 12, "Use left & right arrows or press 1st Letter in Firm Name"));
    EXPECT_TRUE(shows(shots[list], 16, 12, "Press ENTER to select Credit Firm. Press ESC if NOT found"));
    EXPECT_TRUE(shows(shots[list + 1], 12, 21, "BETA "));
    EXPECT_TRUE(shows(shots[list + 2], 12, 21, "ACME "));
    EXPECT_TRUE(shows(shots[list + 3], 12, 21, "BETA "));  // before the first: the last
    EXPECT_TRUE(shows(shots[list + 4], 12, 21, "ACME "));  // after the last: the first

    const int choice = findShot(shots, 12, 12, "Amount due for this bill?");
    ASSERT_GE(choice, 0);
    EXPECT_TRUE(shows(shots[choice], 12, 52, moneyPicture(125000, "$##,###,###.##")));
    EXPECT_TRUE(shows(shots[choice], 13, 52, moneyPicture(10000, "$##,###,###.##")));
    EXPECT_NE(atAt(shots[choice], 13, 39), kWR);

    const int subj = findShot(shots, 2, 0, "\"total expenses\" in a particular subject.");
    ASSERT_GE(subj, 0);
    EXPECT_EQ(trimRight(rowOf(shots[subj], 1)),
              "You did not select a subject.  A subject is required if plan to retrieve");
    EXPECT_EQ(trimRight(rowOf(shots[subj], 14)),
              "The program will automatically assign it \"A. No subject required\"");

    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    const Record& b = rows[0];
    EXPECT_EQ(b.s("CREDITFIRM"), "ACME");
    EXPECT_EQ(b.s("ACCOUNT"), "A-1");
    EXPECT_EQ(b.m("BALANCE"), 125000);
    EXPECT_EQ(b.m("AMOUNT"), 125000);
    EXPECT_EQ(b.m("BILLAMOUNT"), 125000);
    EXPECT_EQ(b.d("DUEDATE"), ymd(1994, 6, 20));
    EXPECT_EQ(b.s("PAIDSTAT"), "PAYMENT PENDING");
    EXPECT_EQ(b.s("SUBJECT"), "");
    EXPECT_EQ(s.be().tones,
              (std::vector<Tone>{{100, 1}, {50, 2}, {100, 1}, {150, 1}}));  // no due tone
}

TEST(BillEntry, EditKeepsBillAmountStatusAndPaymentFields) {
    DataDir d;
    Row r = bill("ACME", "A-1", 5000, ymd(1994, 6, 14), "");
    r["BILLAMOUNT"] = money(8000);
    r["STATUS"] = Value("BALANCE- SPLIT PAYMENT");
    r["BALANCE"] = money(99900);
    r["DATEPAID"] = Value(ymd(1994, 6, 1));
    r["PAYID"] = Value("Check - 12");
    d.make({r}, {firm("ACME", "A-9", 70000)}, {}, {"AUTO"});
    RecordingSession s(kToday);
    s.be().keys({key::Enter,                         // count screen of the scan
                 'E', key::Enter, key::Enter,        // name, due date
                 key::Enter,                         // firm list opens on ACME: pick it
                 key::Enter, key::Enter,             // firm, account
                 key::Enter, key::Enter,             // amount 50.00 kept, " Bill total "
                 key::Enter,                         // subject AUTO
                 key::Enter, key::Enter, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    const Record& b = rows[0];
    EXPECT_EQ(b.m("AMOUNT"), 5000);
    EXPECT_EQ(b.m("BILLAMOUNT"), 8000);
    EXPECT_EQ(b.s("STATUS"), "BALANCE- SPLIT PAYMENT");
    EXPECT_EQ(b.d("DATEPAID"), ymd(1994, 6, 1));
    EXPECT_EQ(b.s("PAYID"), "Check - 12");
    EXPECT_EQ(b.m("BALANCE"), 70000);    // the balance of the firm picked this time
    EXPECT_EQ(b.s("ACCOUNT"), "A-9");
    EXPECT_EQ(b.s("SUBJECT"), "AUTO");
    // The scan calls a bill one day overdue pending; entry calls it late.
    EXPECT_EQ(b.s("PAIDSTAT"), "LATE PAYMENT - PAY NOW!");
    EXPECT_EQ(s.be().tones.back(), (Tone{40, 3}));
}

TEST(BillEntry, RefusedAppendEndsTheProgram) {
    ShortWaits waits;
    DataDir d;
    d.make({}, {});
    OtherStation other("DUEKEEP.DKT", {.appendLock = true});
    ASSERT_TRUE(other.ready());
    RecordingSession s(kToday);
    s.be().keys({'A', key::Enter});
    EXPECT_THROW(CLBILLS(), ProgramEnd);
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_EQ(trimRight(con().rowText(1)), "Error adding a new record to network");
    EXPECT_EQ(con().standardAttr(), colorToAttr("W"));
    // The closing clean-up closed every table.
    EXPECT_EQ(db().area('A'), nullptr);
    EXPECT_EQ(db().area('F'), nullptr);
    EXPECT_TRUE(readAll(billsTable()).empty());
}

}  // namespace
