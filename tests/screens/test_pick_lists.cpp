// The firm and subject pick lists as bill entry runs them: what they hand
// back when nothing is picked, and their behaviour over an empty table.
#include "screens/bills_screen.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kToday = ymd(1994, 6, 15);
const Date kLater = ymd(1994, 9, 1);  // not flagged: no count screen

// An Add that picks BETA and RENT, then an Edit of a bill whose firm and
// subject are in neither table, with Esc in both lists: the edited bill gets
// its own firm name back with the account and balance of BETA, and RENT.
TEST(PickLists, EscHandsBackTheBillsFirmAndTheLastPicksOfTheRun) {
    DataDir d;
    Row old = bill("OLD SHOP", "X-9", 3000, kLater, "PAYMENT PENDING");
    old["SUBJECT"] = Value("UTIL");
    old["BALANCE"] = money(777);
    d.make({old}, {firm("ACME", "A-1", 10000), firm("BETA", "B-2", 20000)}, {}, {"AUTO", "RENT"});
    RecordingSession s(kToday);
    s.be().keys({'A', key::Enter, key::Enter,
                 key::Right, 'z', key::Right, key::Enter,  // BETA; a letter no firm begins with
                 key::Enter, key::Enter});
    s.be().type("50");
    s.be().keys({key::Enter, key::Enter,        // " Bill total "
                 'r', key::Enter,               // RENT
                 key::Enter, key::Enter, key::Enter,
                 'F',                           // from the new BETA bill on to OLD SHOP
                 'E', key::Enter, key::Enter,
                 key::Esc, key::Enter,          // firm list: nothing picked, notice
                 key::Enter, key::Enter,
                 key::Enter, key::Enter,        // amount kept, " Bill total "
                 key::Esc, key::Enter,          // subject list: nothing picked, notice
                 key::Enter, key::Enter, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);

    const auto& shots = s.be().shots;
    const int add = findShot(shots, 10, 12, "Please select a Credit Firm:");
    ASSERT_GE(add, 0);
    EXPECT_TRUE(shows(shots[add], 12, 21, "ACME "));      // blank start: the first firm
    EXPECT_TRUE(shows(shots[add + 1], 12, 21, "BETA "));
    EXPECT_TRUE(shows(shots[add + 2], 12, 21, "ACME "));  // no firm begins with Z
    const int edit = findShot(shots, 10, 12, "Please select a Credit Firm:", add + 4);
    ASSERT_GT(edit, add);
    EXPECT_TRUE(shows(shots[edit], 12, 21, "ACME "));     // OLD SHOP is not a firm

    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].s("CREDITFIRM"), "BETA");
    EXPECT_EQ(rows[0].s("SUBJECT"), "RENT");
    const Record& e = rows[1];
    EXPECT_EQ(e.s("CREDITFIRM"), "OLD SHOP");
    EXPECT_EQ(e.s("ACCOUNT"), "B-2");
    EXPECT_EQ(e.m("BALANCE"), 20000);
    EXPECT_EQ(e.m("AMOUNT"), 3000);
    EXPECT_EQ(e.s("SUBJECT"), "RENT");
}

TEST(PickLists, EmptyFirmsTable) {
    DataDir d;
    d.make({}, {}, {}, {"AUTO"});
    RecordingSession s(kToday);
    s.be().keys({'A', key::Enter, key::Enter,
                 key::Left, key::Right, 'Q', key::Enter,  // tones, nothing, pick the empty record
                 key::Enter, key::Enter});
    s.be().type("5");
    s.be().keys({key::Enter, 'K', key::Enter,  // above a balance of 0: keep it
                 key::Enter, key::Enter, key::Enter, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);

    const int list = findShot(s.be().shots, 10, 12, "Please select a Credit Firm:");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(shows(s.be().shots[list], 12, 12, "Firm   : " + std::string(30, ' ')));
    EXPECT_TRUE(shows(s.be().shots[list], 13, 12, "Account: " + std::string(30, ' ')));
    const std::vector<Tone> head(s.be().tones.begin(), s.be().tones.begin() + 4);
    EXPECT_EQ(head, (std::vector<Tone>{{100, 1}, {50, 2}, {100, 1}, {150, 1}}));
    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].s("CREDITFIRM"), "");
    EXPECT_EQ(rows[0].s("ACCOUNT"), "");
    EXPECT_EQ(rows[0].m("BALANCE"), 0);
    EXPECT_EQ(rows[0].m("AMOUNT"), 500);
}

}  // namespace
