// The late-payment scan of the bills screen and the due-bills check find the
// due bills in one pass in file order and order them in memory: on a larger
// table with duplicate keys, blank dates, deleted bills and every kind of
// earlier state, they mark, count and list exactly what a walk in index
// order gives. Only bills whose state changes are locked.
#include <functional>
#include <random>

#include "store/program.h"
#include "core/keys.h"
#include "screens/bills_screen.h"
#include "screens/check.h"
#include "store/due.h"
#include "store/due_bills.h"
#include "store/netuse.h"
#include "support/bills_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kToday = ymd(1994, 6, 15);
constexpr int kDays = 4;

struct Generated {
    std::vector<Row> rows;
    std::vector<std::uint32_t> deleted;
};

Generated generate(int n) {
    std::mt19937 rng(7);
    auto pick = [&](unsigned k) { return unsigned(rng() % k); };
    const char* const states[] = {"", "PAYMENT PENDING", "PAYMENT PENDING - PAY NOW!",
                                  "LATE PAYMENT - PAY NOW!"};
    Generated g;
    for (int i = 0; i < n; ++i) {
        const Date due = pick(10) == 0 ? Date() : kToday + (int(pick(81)) - 40);
        // Few firms and accounts: many equal keys, ordered by record number.
        g.rows.push_back(bill("FIRM " + std::to_string(pick(40)), std::to_string(pick(3)),
                              Money(i) * 7 + 1, due, states[pick(4)]));
        if (pick(10) == 0) g.deleted.push_back(std::uint32_t(i + 1));
    }
    return g;
}

// What a walk of the bills in index order gives: each visible bill with the
// state the due rule gives it (nullptr when not due).
struct Walked {
    Record bill;
    const char* state;
};
std::vector<Walked> walkInIndexOrder() {
    std::vector<Walked> out;
    for (Record& r : readAll(billsTable()))
        out.push_back({r, dueState(r.d("DUEDATE"), kToday, kDays)});
    return out;
}

void expectMarked(const std::vector<Walked>& before) {
    const std::vector<Record> after = readAll(billsTable());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].m("AMOUNT"), before[i].bill.m("AMOUNT"));
        const std::string want = before[i].state ? before[i].state : before[i].bill.s("PAIDSTAT");
        EXPECT_EQ(after[i].s("PAIDSTAT"), want) << "bill " << i;
    }
}

class DueScans : public ::testing::Test {
protected:
    void SetUp() override {
        d.make({}, {});
        const Generated g = generate(1500);
        makeTable(billsTable(), g.rows, g.deleted);
        before = walkInIndexOrder();
        for (const Walked& w : before) due += w.state ? 1 : 0;
        ASSERT_GT(due, 300);
    }
    DataDir d;
    std::vector<Walked> before;
    int due = 0;
};

TEST_F(DueScans, FoundBillsAreThoseOfAWalkInIndexOrder) {
    bool busy = false;
    const auto bills = Table::open(billsTable().file, false, busy);
    ASSERT_TRUE(bills);
    Table& t = *bills;
    t.setIndex(billsTable().mainIndex);
    const std::vector<DueBill> found = findDueBills(t, kToday, kDays);
    std::vector<std::pair<Money, std::string>> got, want;
    for (const DueBill& b : found) {
        t.go(b.recno);
        got.emplace_back(t.num("AMOUNT"), b.state);
        EXPECT_EQ(b.changes, trimRight(t.str("PAIDSTAT")) != b.state);
    }
    for (const Walked& w : before)
        if (w.state) want.emplace_back(w.bill.m("AMOUNT"), w.state);
    EXPECT_EQ(got, want);
}

TEST_F(DueScans, CheckListsAndMarksAsTheWalkDoes) {
    RecordingSession s(kToday);
    s.be().keys({'D'});
    for (int i = 0; i < due / 23 + 1; ++i) s.be().keys({key::Enter});
    EXPECT_THROW(dueBillsCheck(), ProgramEnd);

    // Every page of the list, read back from the screens at the key waits.
    std::vector<std::string> listed;
    for (std::size_t i = 1; i < s.be().shots.size(); ++i)
        for (int row = 0; row < 23; ++row) {
            const std::string text = rowOf(s.be().shots[i], row);
            if (text.rfind("Press any key", 0) == 0 || text.rfind("More bills", 0) == 0) break;
            if (trimRight(text).empty()) continue;
            listed.push_back(trimRight(text));
        }
    std::vector<std::string> want;
    for (const Walked& w : before) {
        if (!w.state) continue;
        std::string line(70, ' ');
        line.replace(1, w.bill.s("CREDITFIRM").size(), w.bill.s("CREDITFIRM"));
        line.replace(40, 12, numText(w.bill.m("AMOUNT"), 12, 2));
        line.replace(60, 10, w.bill.d("DUEDATE").text());
        want.push_back(trimRight(line));
    }
    EXPECT_EQ(listed, want);
    expectMarked(before);
}

TEST_F(DueScans, BillsScreenCountsAndMarksAsTheWalkDoes) {
    RecordingSession s(kToday);
    s.be().keys({key::Enter, key::Esc});
    CLBILLS();
    ASSERT_FALSE(s.be().shots.empty());
    EXPECT_EQ(trimRight(textAt(s.be().shots[0], 1, 1, 60)),
              "You have " + std::to_string(due) + " payments with Warnings!!!");
    expectMarked(before);
}

// The scan's text reaches the terminal before the pass, not only after it
// (where the count screen has already replaced it).
TEST(DueScansShown, LookingForLatePaymentsIsShownBeforeTheScan) {
    DataDir d;
    d.make({bill("ALPHA", "1", 100, kToday + -30, "")}, {});
    RecordingSession s(kToday);
    std::vector<std::string> row1;
    s.be().onPresent = [&] { row1.push_back(con().rowText(1)); };
    s.be().keys({key::Enter, key::Esc});
    CLBILLS();
    ASSERT_FALSE(row1.empty());
    EXPECT_EQ(trimRight(row1[0]), " Looking for late payments.......");
}

// Another station holds two due bills: the one already marked is left
// alone without a word; the one to be marked brings the busy dialog, and
// after QUIT keeps its old state but is still counted.
TEST(DueScansBusy, OnlyABillWhoseStateChangesIsLocked) {
    DataDir d;
    d.make({bill("ALPHA", "1", 100, kToday, "PAYMENT PENDING - PAY NOW!"),
            bill("BRAVO", "1", 200, kToday + -30, "PAYMENT PENDING"),
            bill("CHARLIE", "1", 300, kToday + 1, "")},
           {});
    OtherStation alpha(billsTable().file, Hold{.record = 1});
    OtherStation bravo(billsTable().file, Hold{.record = 2});
    RecordingSession s(kToday);
    s.be().keys({key::Esc, key::Enter, key::Esc});
    CLBILLS();

    // The first wait is the busy dialog, for BRAVO; none came for ALPHA.
    ASSERT_GE(s.be().shots.size(), 2u);
    EXPECT_TRUE(shows(s.be().shots[0], 12, 12, "BUSY !:"));
    EXPECT_EQ(trimRight(textAt(s.be().shots[1], 1, 1, 60)), "You have 3 payments with Warnings!!!");
    alpha.release();
    bravo.release();
    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].s("PAIDSTAT"), "PAYMENT PENDING - PAY NOW!");
    EXPECT_EQ(rows[1].s("PAIDSTAT"), "PAYMENT PENDING");
    EXPECT_EQ(rows[2].s("PAIDSTAT"), "PAYMENT PENDING - PAY NOW!");
}

// The busy dialog's lock is taken on the bills handed in, not on another
// table in use (here the subjects, as after a pick list).
TEST(DueMarks, MarkingLocksTheBillHandedIn) {
    DataDir d;
    d.make({bill("ALPHA", "1", 100, kToday, "")}, {}, {}, {"RENT"});
    subjectsInUse().goTop();
    bool busy = false;
    auto bills = Table::open(billsTable().file, false, busy);
    ASSERT_TRUE(bills);
    RecordingSession s(kToday);
    const std::vector<DueBill> due = findDueBills(*bills, kToday, kDays);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_STREQ(markDueBill(*bills, due[0], kToday, kDays), "PAYMENT PENDING - PAY NOW!");
    bills.reset();
    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].s("PAIDSTAT"), "PAYMENT PENDING - PAY NOW!");
    EXPECT_EQ(s.be().pending(), 0u);
}

// Marking in runs writes exactly what marking one bill at a time writes,
// byte for byte, deleted bills and every earlier state included.
TEST_F(DueScans, RunsWriteWhatOneBillAtATimeWrites) {
    const std::string original = slurp(billsTable().file);
    RecordingSession s(kToday);
    auto markWith = [&](bool runs) {
        spit(billsTable().file, original);
        bool busy = false;
        auto t = Table::open(billsTable().file, false, busy);
        if (!t) throw std::runtime_error("bills busy");
        t->setIndex(billsTable().mainIndex);
        const std::vector<DueBill> found = findDueBills(*t, kToday, kDays);
        if (runs)
            markDueBills(*t, found, kToday, kDays);
        else
            for (const DueBill& b : found)
                if (b.changes) markDueBill(*t, b, kToday, kDays);
        t.reset();
        return slurp(billsTable().file);
    };
    const std::string oneByOne = markWith(false);
    ASSERT_NE(oneByOne, original);
    EXPECT_TRUE(markWith(true) == oneByOne);
    EXPECT_EQ(s.be().pending(), 0u);
}

// Another station holds a bill in the middle of a run (which also goes over
// a deleted record): only that bill brings the busy dialog, and after QUIT
// every other bill is marked.
TEST(DueScansBusy, ABillHeldInTheMiddleOfARunAloneBringsTheBusyDialog) {
    DataDir d;
    d.make({}, {});
    std::vector<Row> rows;
    for (int i = 1; i <= 8; ++i) rows.push_back(bill("FIRM " + std::to_string(i), "1", 100 * i, kToday + -30));
    makeTable(billsTable(), rows, {6});
    OtherStation held(billsTable().file, Hold{.record = 4});
    ASSERT_TRUE(held.ready());
    RecordingSession s(kToday);
    s.be().keys({key::Esc, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const auto& shots = s.be().shots;
    ASSERT_GE(shots.size(), 2u);
    EXPECT_TRUE(shows(shots[0], 12, 12, "BUSY !:"));
    EXPECT_EQ(trimRight(textAt(shots[1], 1, 1, 60)), "You have 7 payments with Warnings!!!");
    held.release();
    const std::vector<Record> after = readAll(billsTable());
    ASSERT_EQ(after.size(), 7u);
    for (const Record& r : after)
        EXPECT_EQ(r.s("PAIDSTAT"), r.s("CREDITFIRM") == "FIRM 4" ? "" : "LATE PAYMENT - PAY NOW!") << r.s("CREDITFIRM");
}

// Between the pass and the marking another station pays one bill, moves
// the due dates of two and writes a note on a fourth: each bill is judged
// and written as it stands then.
TEST(DueMarks, BillsChangedElsewhereAfterThePassAreJudgedAsTheyStand) {
    DataDir d;
    std::vector<Row> rows;
    for (const char* f : {"A", "B", "C", "D", "E", "F"}) rows.push_back(bill(f, "1", 100, kToday + -30));
    d.make(rows, {});
    RecordingSession s(kToday);
    bool busy = false;
    auto bills = Table::open(billsTable().file, false, busy);
    ASSERT_TRUE(bills);
    bills->setIndex(billsTable().mainIndex);
    const std::vector<DueBill> found = findDueBills(*bills, kToday, kDays);
    ASSERT_EQ(found.size(), 6u);

    auto other = Table::open(billsTable().file, false, busy);
    ASSERT_TRUE(other);
    auto change = [&](std::uint32_t r, const std::function<void(Table&)>& fn) {
        other->go(r);
        ASSERT_TRUE(other->rlock());
        fn(*other);
        other->unlock();
    };
    change(2, [](Table& t) { t.deleteRec(); });
    change(3, [](Table& t) { t.put("DUEDATE", Value(kToday + 60)); });
    change(4, [](Table& t) { t.put("NOTES", Value("CALLED THEM")); });
    change(5, [](Table& t) { t.put("DUEDATE", Value(kToday + 2)); });

    markDueBills(*bills, found, kToday, kDays);
    EXPECT_EQ(s.be().pending(), 0u);
    auto paidStat = [&](std::uint32_t r) {
        other->go(r);
        return trimRight(other->str("PAIDSTAT"));
    };
    EXPECT_EQ(paidStat(1), "LATE PAYMENT - PAY NOW!");
    EXPECT_EQ(paidStat(2), "");
    EXPECT_TRUE(other->deleted());
    EXPECT_EQ(paidStat(3), "");
    EXPECT_EQ(paidStat(4), "LATE PAYMENT - PAY NOW!");
    EXPECT_EQ(trimRight(other->str("NOTES")), "CALLED THEM");
    EXPECT_EQ(paidStat(5), "PAYMENT PENDING - PAY NOW!");
    EXPECT_EQ(paidStat(6), "LATE PAYMENT - PAY NOW!");
}

}  // namespace
