// The bills screen: entry, late-payment scan, layout and the small actions.
#include <cstring>
#include <filesystem>

#include "screens/bills_screen.h"
#include "support/bills_support.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Every due-date class below is measured from this fixed day.
const Date kToday = ymd(1994, 6, 15);
// This is the blinking form of white on red. The checks below split an attribute into the 0x80 bit
// and the remaining seven bits, which must equal the plain white on red.
const std::uint8_t kBlinkWR = colorToAttr("W*/R");
const std::uint8_t kWR = colorToAttr("W/R");
// Screen values and the menu items that are not highlighted use this colour.
const std::uint8_t kYellowR = colorToAttr("GR+/R");

// Shot of the bills screen (menu wait) showing the bill of firm.
int billShot(const RecordingBackend& be, const std::string& firm, int from = 0) {
    // The firm is padded to 30 columns, so a firm whose name only begins the same does not match.
    // A negative result means no shot at or after the starting index shows it.
    return findShot(be.shots, 8, 17, padRight(firm, 30), from);
}

// The scan flags A (four days ahead) and B (four days past) as pay now, and C (five days past) as
// late. D (five days ahead) keeps its old status. A bill with no due date counts as late, which
// makes four warnings.
TEST(BillsScreen, LateScanMarksCountsAndBlinks) {
    DataDir d;
    d.make({bill("A DUE 19", "1", 1000, ymd(1994, 6, 19), "OLD A"),
            bill("B DUE 11", "1", 1000, ymd(1994, 6, 11), "OLD B"),
            bill("C DUE 10", "1", 1000, ymd(1994, 6, 10), "OLD C"),
            bill("D DUE 20", "1", 1000, ymd(1994, 6, 20), "KEEP ME"),
            bill("E NO DATE", "1", 1000, Date(), "")},
           {});
    RecordingSession s(kToday);
    // Enter dismisses the count screen. The four F presses then step through the bills after the
    // first, and Esc leaves the screen.
    s.be().keys({key::Enter, 'F', 'F', 'F', 'F', key::Esc});
    CLBILLS();

    ASSERT_FALSE(s.be().shots.empty());
    const ScreenImage& count = s.be().shots[0];
    EXPECT_EQ(trimRight(textAt(count, 1, 1, 60)), "You have 4 payments with Warnings!!!");
    EXPECT_EQ(textAt(count, 3, 1, 39), "These entries will have the status line");
    EXPECT_EQ(textAt(count, 3, 41, 9), "BLINKING.");
    EXPECT_EQ(atAt(count, 3, 41), kBlinkWR);
    ASSERT_FALSE(s.be().tones.empty());
    // The count screen comes with a 200, 10 tone.
    EXPECT_EQ(s.be().tones[0], (Tone{200, 10}));

    struct Expect {
        const char* firm;
        const char* paidStat;
        bool blinks;
    } expect[] = {
        {"A DUE 19", "PAYMENT PENDING - PAY NOW!", true},
        {"B DUE 11", "PAYMENT PENDING - PAY NOW!", true},
        {"C DUE 10", "LATE PAYMENT - PAY NOW!", true},
        {"D DUE 20", "KEEP ME", false},
        {"E NO DATE", "LATE PAYMENT - PAY NOW!", true},
    };
    // The search starts at 1 to skip the count screen. It then moves past each match so that the
    // bills are found in table order.
    int from = 1;
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.firm);
        const int i = billShot(s.be(), e.firm, from);
        ASSERT_GE(i, 0);
        const ScreenImage& img = s.be().shots[std::size_t(i)];
        EXPECT_EQ(trimRight(textAt(img, 14, 17, 26)), e.paidStat);
        // Flagged and unflagged bills share the same colour; only the blink bit tells them apart.
        EXPECT_EQ((atAt(img, 14, 17) & 0x80) != 0, e.blinks);
        EXPECT_EQ(atAt(img, 14, 17) & 0x7F, kWR);
        from = i + 1;
    }

    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 5u);
    // The new statuses are written to the table, not just shown, and the rows come back in the
    // same order as the expectations.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].s("PAIDSTAT"), expect[i].paidStat);
    // Leaving closes the three tables of the screen; the subjects stay open.
    EXPECT_EQ(db().area('A'), nullptr);
    // The second of the three areas that leaving the screen closes.
    EXPECT_EQ(db().area('B'), nullptr);
    EXPECT_EQ(db().area('C'), nullptr);
    EXPECT_NE(db().area('F'), nullptr);
}

TEST(BillsScreen, LayoutColoursAndValues) {
    DataDir d;
    Row r = bill("ACME POWER", "778-12", 123456, ymd(1994, 7, 30), "PAYMENT PENDING");
    r["SUBJECT"] = Value("UTILITIES");
    r["PAIDBY"] = Value("AUNT VELA");
    r["NOTES"] = Value("call first");
    d.make({r}, {});
    RecordingSession s(kToday);
    s.be().keys({key::Esc});
    CLBILLS();

    // Nothing flagged: the first wait is the bills screen itself.
    ASSERT_EQ(s.be().shots.size(), 1u);
    EXPECT_TRUE(s.be().tones.empty());
    const ScreenImage& img = s.be().shots[0];
    EXPECT_EQ(textAt(img, 2, 30, 7), "DUEKEEP");
    // These checks pin the frame characters at the corners and edges of the screen's boxes.
    EXPECT_EQ(chAt(img, 1, 0), 218);
    EXPECT_EQ(chAt(img, 3, 79), 217);
    EXPECT_EQ(chAt(img, 4, 0), 218);
    EXPECT_EQ(chAt(img, 18, 15), 217);
    EXPECT_EQ(chAt(img, 6, 1), 196);
    EXPECT_EQ(chAt(img, 4, 49), 218);
    EXPECT_EQ(chAt(img, 19, 1), 196);
    EXPECT_EQ(chAt(img, 22, 78), 196);
    EXPECT_EQ(atAt(img, 4, 0), kWR);

    struct Label {
        int r, c;
        const char* text;
    } labels[] = {{5, 2, "Name on Bill"}, {5, 50, "Date Due"},      {6, 50, "Amount Due"},
                  {8, 2, "Payable Firm"}, {9, 2, "Account #"},      {11, 2, "Subject"},
                  {13, 2, "Status"},      {14, 2, "Paid Status"},   {16, 2, "To be paid by"},
                  {17, 2, "Notes        "}};
    // Every label is drawn in plain white on red.
    for (const Label& l : labels) {
        EXPECT_EQ(textAt(img, l.r, l.c, int(strlen(l.text))), l.text);
        EXPECT_EQ(atAt(img, l.r, l.c), kWR) << l.text;
    }
    struct Val {
        int r, c;
        std::string text;
    } values[] = {{5, 17, "ME"},
                  {5, 62, "07/30/1994"},
                  {6, 62, moneyPicture(123456, "$##,###,###.##")},
                  {8, 17, "ACME POWER"},
                  {9, 17, "778-12"},
                  {11, 17, "UTILITIES"},
                  {13, 17, "BALANCE DUE"},
                  {16, 17, "AUNT VELA"},
                  {17, 17, "call first"}};
    // Every field value is drawn in yellow on red.
    for (const Val& v : values) {
        EXPECT_EQ(textAt(img, v.r, v.c, int(v.text.size())), v.text);
        EXPECT_EQ(atAt(img, v.r, v.c), kYellowR) << v.text;
    }
    // Not flagged: the paid status does not blink.
    EXPECT_EQ(atAt(img, 14, 17), kWR);
    EXPECT_EQ(textAt(img, 14, 17, 15), "PAYMENT PENDING");
    // Menu in yellow on red with " FF " highlighted and its message on row 24.
    EXPECT_EQ(textAt(img, 20, 1, 4), " FF ");
    EXPECT_EQ(textAt(img, 21, 8, 7), " Spent ");
    EXPECT_EQ(atAt(img, 21, 8), kYellowR);
    // The highlighted " FF " item is drawn in a colour other than the menu's yellow on red.
    EXPECT_NE(atAt(img, 20, 1), kYellowR);
    EXPECT_EQ(trimRight(rowOf(img, 24)), "Advance forward in database");
}

TEST(BillsScreen, MissingSettingsFileReturnsWithoutScanning) {
    DataDir d;
    d.make({bill("LATE", "1", 100, ymd(1994, 1, 1), "UNTOUCHED")}, {});
    // The settings file is removed after the data directory is built, so the screen must stop
    // before scanning.
    std::filesystem::remove("BILLSET.DTA");
    RecordingSession s(kToday);
    s.be().keys({key::Enter});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_EQ(trimRight(con().rowText(1)), " The setup file is missing.  Go to Setup to create a new one.");
    EXPECT_EQ(trimRight(con().rowText(2)), "Press any key to continue...");
    // The due date is long past, but the status stays as created: no scan ran.
    EXPECT_EQ(readAll(billsTable())[0].s("PAIDSTAT"), "UNTOUCHED");
}

// Names on disk match without regard to case, the settings file's too.
TEST(BillsScreen, SettingsFileFoundUnderAnotherCase) {
    DataDir d;
    d.make({bill("LATE", "1", 100, ymd(1994, 1, 1), "")}, {});
    // The scan still runs (one warning, marked late), which shows the lower-case file was found.
    std::filesystem::rename("BILLSET.DTA", "billset.dta");
    RecordingSession s(kToday);
    s.be().keys({key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    ASSERT_FALSE(s.be().shots.empty());
    EXPECT_EQ(trimRight(textAt(s.be().shots[0], 1, 1, 60)), "You have 1 payments with Warnings!!!");
    EXPECT_EQ(readAll(billsTable())[0].s("PAIDSTAT"), "LATE PAYMENT - PAY NOW!");
}

TEST(BillsScreen, BusyBillsTableReportsAndReturns) {
    DataDir d;
    d.make({}, {});
    // Another station holds the bills table exclusively.
    // An exclusive open of our own is another open file description, which
    // the locks treat like another station.
    bool busy = false;
    // The true argument asks for an exclusive open; busy reports whether the table was held.
    std::unique_ptr<Table> held = Table::open("DUEKEEP.DKT", true, busy);
    ASSERT_TRUE(held);
    RecordingSession s(kToday);
    // Five empty key entries come before the Enter. A pending count of zero shows that every one
    // of them was used up.
    for (int i = 0; i < 5; ++i) s.be().keys({key::None});
    s.be().keys({key::Enter});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_EQ(trimRight(con().rowText(1)), "File busy - DUEKEEP");
    // The failed open leaves area A closed.
    EXPECT_EQ(db().area('A'), nullptr);
}

TEST(BillsScreen, EmptyTableShowsBlankBlinkingStatusAndOneBillActionsDoNothing) {
    DataDir d;
    d.make({}, {});
    RecordingSession s(kToday);
    // Edit, Delete, Paid, Balance and Notes return at once to the menu; Assign
    // is reached with the arrows (its letter belongs to Add).
    s.be().keys({'E', 'D', 'P', 'B', 'N', key::Left, key::Left, key::Left, key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    // One wait a key: no action opened a window or a field of its own.
    EXPECT_EQ(s.be().shots.size(), 10u);
    const ScreenImage& img = s.be().shots[0];
    // With no record, the firm shows as 30 blanks, the amount as a zero money picture, and the
    // paid status still has its blink bit set.
    EXPECT_EQ(textAt(img, 8, 17, 30), std::string(30, ' '));
    EXPECT_EQ(textAt(img, 6, 62, 14), moneyPicture(0, "$##,###,###.##"));
    EXPECT_NE(atAt(img, 14, 17) & 0x80, 0);
    EXPECT_TRUE(readAll(billsTable()).empty());
}

TEST(BillsScreen, StepsWrapWithTheirTones) {
    DataDir d;
    d.make({bill("FIRST", "1", 100, ymd(1994, 9, 1)), bill("SECOND", "1", 200, ymd(1994, 9, 1))}, {});
    RecordingSession s(kToday);
    s.be().keys({'F', 'F', 'R', key::Esc});
    CLBILLS();
    ASSERT_EQ(s.be().shots.size(), 4u);
    EXPECT_TRUE(shows(s.be().shots[0], 8, 17, "FIRST "));
    EXPECT_TRUE(shows(s.be().shots[1], 8, 17, "SECOND"));
    EXPECT_TRUE(shows(s.be().shots[2], 8, 17, "FIRST "));  // wrapped
    EXPECT_TRUE(shows(s.be().shots[3], 8, 17, "SECOND"));  // back before the first
    // Only the two wraps sound: 40, 5 on wrapping forward past the last bill, then 100, 5 on
    // stepping back before the first. A plain step is silent.
    EXPECT_EQ(s.be().tones, (std::vector<Tone>{{40, 5}, {100, 5}}));
    // The highlight rests on the last action: REW.
    EXPECT_NE(atAt(s.be().shots[3], 20, 5), kYellowR);
    // " FF " is back in the plain menu yellow, while REW at column 5 is not.
    EXPECT_EQ(atAt(s.be().shots[3], 20, 1), kYellowR);
}

TEST(BillsScreen, AssignBalanceAndNotesWriteTheBill) {
    DataDir d;
    d.make({bill("ACME", "1", 8000, ymd(1994, 9, 1))}, {});
    RecordingSession s(kToday);
    // Seven presses of Right move the highlight from " FF " to Assign.
    s.be().keys({key::Right, key::Right, key::Right, key::Right, key::Right, key::Right, key::Right,
                 key::Enter});  // Assign
    s.be().type("jane doe");
    s.be().keys({key::Enter, 'B'});
    s.be().type("-12.5");
    s.be().keys({key::Enter, 'N'});
    s.be().type("ring twice");
    s.be().keys({key::Enter, key::Esc});
    CLBILLS();
    EXPECT_EQ(s.be().pending(), 0u);
    const std::vector<Record> rows = readAll(billsTable());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].s("PAIDBY"), "jane doe");  // no picture: lower case stays
    // Balance writes AMOUNT: the "-12.5" typed becomes -1250 cents.
    EXPECT_EQ(rows[0].m("AMOUNT"), -1250);       // no range check on Balance
    EXPECT_EQ(rows[0].s("NOTES"), "ring twice");
    // BILLAMOUNT keeps the 8000 the bill was created with.
    EXPECT_EQ(rows[0].m("BILLAMOUNT"), 8000);
}

}  // namespace
