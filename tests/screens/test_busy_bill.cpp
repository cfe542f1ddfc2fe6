// Two stations: a bill locked at one meets the busy dialog at the other.
#include "screens/bills_screen.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kToday = ymd(1994, 6, 15);
const Date kDue = ymd(1994, 8, 1);  // not flagged: the scan locks nothing

TEST(BusyBill, PaymentWaitsForTheOtherStationAndGoesAhead) {
    DataDir d;
    d.make({bill("FF POWER", "1", 8000, kDue, "PAYMENT PENDING")}, {firm("FF POWER", "1", 20000)});
    OtherStation other("DUEKEEP.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());

    RecordingSession s(kToday);
    bool sawBusy = false;
    // The other station lets go while this one looks at the busy dialog.
    s.be().onWait = [&](int) {
        if (!sawBusy && shows(con().image(), 12, 12, "BUSY !:")) {
            sawBusy = true;
            other.release();
        }
    };
    s.be().keys({'P', key::Enter /* " RE-TRY " */, key::Enter /* OK */, key::Enter /* " Check " */,
                 key::Enter, key::Enter, key::Enter, 'Y', key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    ASSERT_TRUE(sawBusy);

    const auto& shots = s.be().shots;
    const int busy = findShot(shots, 12, 12, "BUSY !:");
    ASSERT_GE(busy, 0);
    EXPECT_TRUE(shows(shots[busy], 12, 34, "TRIES:"));
    EXPECT_TRUE(shows(shots[busy], 12, 19, " RE-TRY "));
    const int clear = findShot(shots, 12, 12, "CLEAR ! TRY NOW !", busy);
    ASSERT_EQ(clear, busy + 1);
    EXPECT_GE(findShot(shots, 12, 12, "Paid by:", clear), clear + 1);

    EXPECT_TRUE(readAll(billsTable()).empty());
    const std::vector<Record> closed = readAll(closedTable());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].s("STATUS"), "PAID IN FULL");
    EXPECT_EQ(closed[0].m("AMOUNT"), 8000);
    EXPECT_EQ(readAll(firmsTable())[0].m("BALANCE"), 12000);
}

// The firm's lock is taken before anything of the payment is written: when
// another station holds the firm and the user quits the busy dialog, the
// bill, the closed bills and the firm stay as they were.
TEST(BusyBill, PaymentWithTheFirmHeldElsewhereRecordsNothing) {
    DataDir d;
    d.make({bill("FF POWER", "1", 8000, kDue, "PAYMENT PENDING")}, {firm("FF POWER", "1", 20000)});
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());

    RecordingSession s(kToday);
    s.be().keys({'P', key::Enter /* " Check " */, key::Enter, key::Enter, key::Enter, 'Y' /* the firm */,
                 'Q' /* busy firm */, key::Enter /* "Payment not recorded." */, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);

    const auto& shots = s.be().shots;
    const int busy = findShot(shots, 12, 12, "BUSY !:");
    ASSERT_GE(busy, 0);
    const int refused = findShot(shots, 12, 12, "Payment not recorded.", busy);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(shows(shots[refused], 13, 12, "The firm is in use at another station."));
    other.release();

    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
    EXPECT_EQ(bills[0].s("PAYID"), "");
    EXPECT_TRUE(readAll(closedTable()).empty());
    EXPECT_EQ(readAll(firmsTable())[0].m("BALANCE"), 20000);
}

// Another station raises the amount due after this one drew the bill: the
// amount offered as paid is the one the locked record holds.
TEST(BusyBill, PaymentOffersTheAmountDueAsLocked) {
    DataDir d;
    d.make({bill("FF POWER", "1", 8000, kDue, "PAYMENT PENDING")}, {firm("FF POWER", "1", 20000)});
    RecordingSession s(kToday);
    bool changed = false;
    s.be().onWait = [&](int) {
        if (changed) return;
        changed = true;
        // Another open file description counts as another station.
        bool busy = false;
        std::unique_ptr<Table> other = Table::open("DUEKEEP.DKT", false, busy);
        ASSERT_TRUE(other);
        other->go(1);
        ASSERT_TRUE(other->rlock());
        other->put("AMOUNT", money(9000));
        other->unlock();
    };
    s.be().keys({'P', key::Enter, key::Enter, key::Enter, key::Enter, 'Y', key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(readAll(billsTable()).empty());
    const std::vector<Record> closed = readAll(closedTable());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].s("STATUS"), "PAID IN FULL");
    EXPECT_EQ(closed[0].m("AMOUNT"), 9000);
}

TEST(BusyBill, QuitInTheBusyDialogChangesNothing) {
    DataDir d;
    d.make({bill("FF POWER", "1", 8000, kDue, "PAYMENT PENDING"), bill("ZED GAS", "1", 100, kDue)},
           {firm("FF POWER", "1", 20000)});
    OtherStation other("DUEKEEP.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    RecordingSession s(kToday);
    s.be().keys({'P', 'Q', key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_GE(findShot(s.be().shots, 12, 12, "BUSY !:"), 0);
    EXPECT_TRUE(shows(s.be().shots.back(), 8, 17, "ZED GAS "));
    other.release();
    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 2u);
    EXPECT_TRUE(bills[0].d("DATEPAID").blank());
    EXPECT_TRUE(readAll(closedTable()).empty());
}

// Another station changes the bill while this one waits in the busy dialog to
// edit it: the edit starts from what the record holds once the lock is had, so
// the other station's change is not written over with stale copies.
TEST(BusyBill, EditAfterWaitingKeepsTheOtherStationsChange) {
    DataDir d;
    d.make({bill("FF POWER", "1", 8000, kDue, "PAYMENT PENDING")}, {firm("FF POWER", "1", 20000)});
    bool busy = false;
    std::unique_ptr<Table> other = Table::open("DUEKEEP.DKT", false, busy);
    ASSERT_TRUE(other);
    other->go(1);
    ASSERT_TRUE(other->rlock());

    RecordingSession s(kToday);
    bool changed = false;
    s.be().onWait = [&](int) {
        if (!changed && shows(con().image(), 12, 12, "BUSY !:")) {
            changed = true;
            other->put("PAIDBY", Value("MARGE"));
            other->unlock();
            other.reset();
        }
    };
    s.be().keys({'E', key::Enter /* " RE-TRY " */, key::Enter /* OK */, key::Enter, key::Enter,
                 key::Enter /* firm list */, key::Enter, key::Enter, key::Enter /* amount */,
                 key::Enter /* amount choice */, key::Enter /* subject list */, key::Enter, key::Enter,
                 key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    ASSERT_TRUE(changed);
    const std::vector<Record> bills = readAll(billsTable());
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].s("PAIDBY"), "MARGE");
    EXPECT_EQ(bills[0].m("AMOUNT"), 8000);
}

}  // namespace
