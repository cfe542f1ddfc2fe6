// " Total " and " Spent " through the bills screen.
#include "screens/bills_screen.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// The date field of Total refuses dates before this day, and due dates are judged against it.
const Date kToday = ymd(1994, 6, 15);
// Expected sums are formatted with the same picture as the result line, so a test compares whole
// formatted text.
const char* const kPic = "$##,###,###.##";

// Builds a pending bill with account "1" and the given subject and payer; by default the payer is
// blank.
Row subjBill(const std::string& firmName, const std::string& subject, Money amount, Date due,
             const std::string& payer = "") {
    Row r = bill(firmName, "1", amount, due, "PAYMENT PENDING");
    r["SUBJECT"] = Value(subject);
    r["PAIDBY"] = Value(payer);
    return r;
}

// Only subjects that begin with AUTO, in capitals, are summed. Among the open bills that is AUTO
// 1000 plus AUTO REPAIR 2000, which gives 3000. CAR AUTO and lower-case auto are left out. The
// closed table has AUTO 500, so the result is 500, and both tables give 3500.
TEST(Spent, BySubjectOverEachDatabase) {
    struct Case {
        int key;  // prompt of "Total which database?"
        Money sum;
    } cases[] = {{'1', 3000}, {'2', 500}, {key::Enter /* 3, highlighted */, 3500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DataDir d;
        // The arguments are the open bills, no firms, the closed bills, then the subject list.
        d.make({subjBill("A FIRM", "RENT", 100000, ymd(1994, 9, 1)),
                subjBill("B FIRM", "AUTO", 1000, ymd(1994, 9, 1)),
                subjBill("C FIRM", "AUTO REPAIR", 2000, ymd(1994, 9, 1)),
                subjBill("D FIRM", "CAR AUTO", 4000, ymd(1994, 9, 1)),
                subjBill("E FIRM", "auto", 8000, ymd(1994, 9, 1))},
               {}, {subjBill("A FIRM", "AUTO", 500, ymd(1994, 1, 1)), subjBill("B FIRM", "RENT", 7, ymd(1994, 1, 1))},
               {"AUTO", "AUTO REPAIR", "CAR AUTO", "RENT"});
        RecordingSession s(kToday);
        // Spent, {A}; the subject list opens at RENT (the bill shown); 'a'
        // arrives as 'A' under Caps Lock and jumps to AUTO.
        s.be().keys({'S', key::Enter, 'a', key::Enter, c.key, key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int list = findShot(shots, 10, 12, "Please assign this bill to a category:");
        ASSERT_GE(list, 0);
        EXPECT_TRUE(shows(shots[list], 12, 12, "Subject: RENT "));
        EXPECT_TRUE(shows(shots[list + 1], 12, 12, "Subject: AUTO "));

        const int which = findShot(shots, 6, 1, "Total which database?");
        ASSERT_GT(which, list);
        EXPECT_TRUE(shows(shots[which], 4, 1, "Subject:"));
        EXPECT_TRUE(shows(shots[which], 4, 10, "AUTO "));
        // The chosen subject stays shown in GR+/R while the database is asked for.
        EXPECT_EQ(atAt(shots[which], 4, 10), colorToAttr("GR+/R"));
        EXPECT_TRUE(shows(shots[which], 8, 35, " 3. Both 1 and 2   "));

        const int result = findShot(shots, 6, 1, "You have spent");
        ASSERT_GT(result, which);
        EXPECT_TRUE(shows(shots[result], 6, 16, moneyPicture(c.sum, kPic)));
        EXPECT_TRUE(shows(shots[result], 6, 31, "on - AUTO "));
        // The bills screen comes back on the first bill.
        EXPECT_TRUE(shows(shots.back(), 8, 17, "A FIRM "));
    }
}

TEST(Spent, ByPayer) {
    struct Case {
        const char* name;
        std::vector<Money> amounts;  // bills of AUNT VELA
        const char* line;
    } cases[] = {
        {"some", {1200, 34}, "AUNT VELA has paid over $   12.34 worth of bills."},
        {"one cent", {1}, "AUNT VELA has not been assigned any pending bills."},
        {"too long", {12345600}, "AUNT VELA has paid over $******** worth of bills."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> bills = {subjBill("A FIRM", "RENT", 99900, ymd(1994, 9, 1), "UNCLE JO")};
        // The stored payer is AUNT VELA X, so the typed AUNT VELA matches it as the start of the
        // name.
        for (Money m : c.amounts) bills.push_back(subjBill("B FIRM", "RENT", m, ymd(1994, 9, 1), "AUNT VELA X"));
        DataDir d;
        d.make(bills, {});
        RecordingSession s(kToday);
        // {B}: the name field starts with the payer of the bill shown; Ctrl-Y
        // blanks it and the typed name is turned into capitals.
        s.be().keys({'S', key::Down, key::Enter, key::CtrlY});
        s.be().type("aunt vela");
        s.be().keys({key::Enter, '1', key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int field = findShot(shots, 1, 1, "Enter Paid by name to total: ");
        ASSERT_GE(field, 0);
        EXPECT_TRUE(shows(shots[field], 1, 31, "UNCLE JO "));
        const int which = findShot(shots, 4, 1, "Person:");
        ASSERT_GT(which, field);
        EXPECT_TRUE(shows(shots[which], 4, 10, "AUNT VELA "));
        ASSERT_EQ(int(shots.size()), which + 3);
        // 1200 plus 34 cents prints as 12.34. 12345600 cents is 123456.00, which is too wide for
        // the eight places after $ and prints as stars.
        EXPECT_EQ(trimRight(textAt(shots[which + 1], 6, 1, 79)), c.line);
    }
}

TEST(Spent, CancelAndEscShowNoResult) {
    DataDir d;
    d.make({subjBill("A FIRM", "RENT", 1000, ymd(1994, 9, 1), "UNCLE JO")}, {});
    RecordingSession s(kToday);
    s.be().keys({'S', key::Esc,                               // method menu: nothing summed
                 'S', key::Down, key::Enter, key::Enter, '4',  // {B}, then " 4. Cancel "
                 key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const auto& shots = s.be().shots;
    // Two visits and their returns to the bills screen give exactly eight shots.
    ASSERT_EQ(shots.size(), 8u);
    // Each return lands on the bills screen with " Spent " highlighted.
    EXPECT_TRUE(shows(shots[2], 8, 17, "A FIRM "));
    EXPECT_TRUE(shows(shots[7], 8, 17, "A FIRM "));
    EXPECT_NE(atAt(shots[7], 21, 8), colorToAttr("GR+/R"));
    // Neither Esc on the method menu nor Cancel reaches a payer result line.
    for (const ScreenImage& img : shots) EXPECT_FALSE(shows(img, 6, 1, "UNCLE JO has"));
}

// The closed record a payment has just appended is summed at once.
TEST(Spent, PaidBillsCountAPaymentOfTheSameVisit) {
    DataDir d;
    d.make({subjBill("A FIRM", "AUTO", 8000, ymd(1994, 9, 1)), subjBill("B FIRM", "RENT", 100, ymd(1994, 9, 1))},
           {firm("A FIRM", "1", 50000)}, {subjBill("C FIRM", "AUTO", 500, ymd(1994, 1, 1))},
           {"AUTO", "RENT"});
    RecordingSession s(kToday);
    s.be().keys({'P', key::Enter});  // " Paid ", " Check "
    s.be().type("1");
    s.be().keys({key::Enter, key::Enter, key::Enter, 'Y', key::Enter});  // paid in full
    // The payment moved A FIRM's AUTO bill of 8000 into the closed table, so summing AUTO over
    // database 2 gives 8000 plus the older closed 500, which is 8500.
    s.be().keys({'S', key::Enter, 'a', key::Enter, '2', key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const auto& shots = s.be().shots;
    const int result = findShot(shots, 6, 1, "You have spent");
    ASSERT_GE(result, 0);
    EXPECT_TRUE(shows(shots[result], 6, 16, moneyPicture(8500, kPic)));
}

TEST(Total, ByDateAndOverAll) {
    // Three bills fall on or before 06/25: the overdue 06/14 bill at 3000, the 06/25 bill at 2000,
    // and the bill with no date at 5. They make 5005. The 06/26 bill at 10000 is added only in the
    // overall total of 15005.
    const std::vector<Row> bills = {subjBill("A", "X", 3000, ymd(1994, 6, 14)),
                                    subjBill("B", "X", 2000, ymd(1994, 6, 25)),
                                    subjBill("C", "X", 10000, ymd(1994, 6, 26)),
                                    subjBill("D", "X", 5, Date())};
    {
        DataDir d;
        d.make(bills, {});
        RecordingSession s(kToday);
        // A date before today is refused: the field keeps the cursor.
        s.be().keys({key::Enter, 'T', key::Enter});
        s.be().type("06101994");
        // Home puts the cursor back at the start of the date field, so the second date is typed
        // over the refused one.
        s.be().keys({key::Home});
        s.be().type("06251994");
        s.be().keys({key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int ask = findShot(shots, 4, 1, "Would you like to get a total for bills that you must pay by a certain date?");
        ASSERT_GE(ask, 0);
        EXPECT_TRUE(shows(shots[ask], 1, 1, "Bill Totals"));
        const int result = findShot(shots, 4, 1, "You need");
        ASSERT_GT(result, ask);
        EXPECT_TRUE(shows(shots[result], 4, 10, moneyPicture(5005, kPic)));
        EXPECT_TRUE(shows(shots[result], 4, 25, "by 06/25/1994 in order to pay the bills on time."));
    }
    {
        DataDir d;
        d.make(bills, {});
        RecordingSession s(kToday);
        // N declines the question about a date, which leads straight to the total of every bill.
        s.be().keys({key::Enter, 'T', 'N', key::Enter, key::Esc});
        CLBILLS();
        EXPECT_EQ(s.be().pending(), 0u);
        const auto& shots = s.be().shots;
        const int result = findShot(shots, 1, 1, "Total amount of bills in database is ");
        ASSERT_GE(result, 0);
        EXPECT_TRUE(shows(shots[result], 1, 40, moneyPicture(15005, kPic)));
    }
}

}  // namespace
