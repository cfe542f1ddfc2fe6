// The payable firms screen: the printed list byte for byte, the key range,
// Add, Edit and Delete with the locks of another station, and Balance.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "store/tables.h"
#include "screens/firms_screen.h"
#include "console/headless.h"
#include "core/keys.h"
#include "core/value.h"
#include "support/short_waits.h"
#include "support/print_fixture.h"

using namespace dk::testsupport;

namespace dk {
namespace {


// Bound through con().bindHotKey in the retry test, so when the key script reaches this code the
// other station lets go while the busy dialog is still waiting.
constexpr int kHotRelease = 400;  // a key code no terminal sends

// One firm as the tests add it and expect it back: balance is in cents, and balanceText is how the
// screen and printer show it, so 10000 appears as "$       100.00".
struct Firm {
    std::string name;
    Money balance;
    std::string balanceText;  // through "$##,###,###.##"
    std::string account;
    std::string rate;
};

// In name order; the last one starts with a lower-case letter.
const std::vector<Firm>& firms() {
    // Built once and indexed by position, so the order matters. addFirms takes a prefix of it, and
    // onePageList takes indices: the B-to-D range test expects entries 1, 2 and 3 to be BRAVO,
    // CHARLIE and DELTA.
    static const std::vector<Firm> f = {
        {"ALPHA AIR", 10000, "$       100.00", "AA-1", "18.5"},
        {"BRAVO BANK", 20050, "$       200.50", "BB-22", "21.0"},
        {"CHARLIE CARD", 300000, "$     3,000.00", "CC-333", "9.9"},
        {"DELTA DEPT", 4075, "$        40.75", "DD-4", "0"},
        {"ECHO ENERGY", 0, "$         0.00", "EE-5", ""},
        {"FOXTROT FUEL", 60000, "$       600.00", "FF-6", "12.25"},
        {"GOLF GAS", 700001, "$     7,000.01", "GG-7", "3.5"},
        {"HOTEL HEAT", 8000, "$        80.00", "HH-8", "7"},
        {"INDIA INS", 125050, "$     1,250.50", "II-9", "19.99"},
        {"zulu lower", 99999, "$       999.99", "ZZ-0", "1"},
    };
    return f;
}

// Looks INT_RATE up in the firms table definition, so the rate helpers follow whatever type and
// width the table gives it. It throws when the field is absent.
const FieldDef& rateField() {
    for (const FieldDef& f : firmsTable().fields)
        if (f.name == "INT_RATE") return f;
    throw std::runtime_error("no INT_RATE");
}

// The rate as a value of the field's type, and as the field stores it.
Value rateValue(const std::string& text) {
    // For a character field the rate is stored as typed. For a numeric field the text is scaled by
    // 100 and rounded half up: "19.99" becomes about 1998.9999, then 1999.4999 after adding 0.5,
    // which truncates to 1999. Empty text counts as zero.
    if (rateField().type != FieldType::Numeric) return Value(text);
    const double v = text.empty() ? 0.0 : std::stod(text);
    return Value::num(Money(v * 100 + 0.5));
}
// The exact image t.str() returns for the rate: the text right-padded to the field width, or the
// numeric value formatted at the field's width and decimals.
std::string rateStored(const std::string& text) {
    const FieldDef& f = rateField();
    if (f.type != FieldType::Numeric) return padRight(text, std::size_t(f.width));
    return numText(rateValue(text).cents(), f.width, f.decimals);
}

// Padded to the field width so it compares equal to the untrimmed t.str() and matches the printed
// column.
std::string storedName(const std::string& s) {
    return padRight(s, std::size_t(fieldWidth(firmsTable(), "CREDITFIRM")));
}
std::string storedAccount(const std::string& s) {
    return padRight(s, std::size_t(fieldWidth(firmsTable(), "ACCOUNT")));
}

// Adds the first count firms in list order, then closes every table so that MYCARDS opens the
// firms itself.
void addFirms(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Firm& f = firms()[i];
        addRecord(firmsTable(), {{"CREDITFIRM", Value(f.name)},
                                          {"BALANCE", Value::num(f.balance)},
                                          {"ACCOUNT", Value(f.account)},
                                          {"INT_RATE", rateValue(f.rate)}});
    }
    db().closeAll();
}

// Row 1 of each printed page: the program name at column 3, the date at 50, and the page number in
// a ten-wide text at 65.
void pageHeading(Paper& p, const std::string& page) {
    p.put(1, 3, "DUEKEEP");
    p.put(1, 50, "06/10/1994");
    p.put(1, 65, page);
}

// Four label and value rows from y down. Callers step y by 6, so two blank rows separate
// consecutive firms.
void firmLines(Paper& p, int y, const Firm& f) {
    p.put(y, 3, "Firm to pay    :");
    p.put(y, 30, storedName(f.name));
    p.put(y + 1, 3, "Balance       :");
    p.put(y + 1, 30, f.balanceText);
    p.put(y + 2, 3, "Account number:");
    p.put(y + 2, 30, storedAccount(f.account));
    p.put(y + 3, 3, "Interest rate :");
    p.put(y + 3, 30, rateStored(f.rate));
}

// A one-page list: the heading, the firms from row 5 and the grand total.
std::string onePageList(std::initializer_list<std::size_t> which, const std::string& total) {
    // The list starts at row 5 and each firm takes six rows, so for {3, 4} DELTA lands at 5, ECHO
    // at 11 and the grand total at 17.
    Paper p;
    pageHeading(p, "         1");
    int y = 5;
    for (std::size_t i : which) {
        firmLines(p, y, firms()[i]);
        y += 6;
    }
    p.put(y, 3, "Grand total: ");
    p.put(y, 30, total);
    p.formFeed();
    return p.stream();
}

// The firms as the screen leaves them open in their work area.
Table& firmsLeftOpen() {
    // Tests that inspect data after MYCARDS rely on the screen leaving the firms open in their
    // work area. This throws TableError when nothing is open there.
    Table* t = db().area(firmsTable().area);
    if (!t) throw TableError("the firms are not open");
    return *t;
}

// Visible firms, in name order.
std::vector<std::string> firmNames() {
    // Walks from goTop in the table's current order, which moves the record pointer. Read anything
    // tied to the current firm before calling this.
    std::vector<std::string> out;
    Table& t = firmsLeftOpen();
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trimRight(t.str("CREDITFIRM")));
    return out;
}

// True when the text appears anywhere on any of the kRows console rows.
bool screenHas(const std::string& text) {
    for (int r = 0; r < kRows; ++r)
        if (con().rowText(r).find(text) != std::string::npos) return true;
    return false;
}

// Each test gets an empty firms table and a headless session whose scripted keys drive the screen.
class FirmsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        createTable(firmsTable());
    }
    TempDir dir;
    HeadlessSession s;
};

// ---- Print -----------------------------------------------------------------

TEST_F(FirmsScreen, AllDataPrintsEveryFirmEightToAPageThenTheRestAndTheGrandTotal) {
    // Ten firms make two pages: eight on page 1, then the last two and the total on page 2.
    addFirms(10);
    PrinterFile prn(dir.path().string() + "/printer.out");
    // Print, Yes, OK, " All data ", then leave.
    s.be().keys({'P', key::Enter, key::Enter, key::Enter, key::Esc});

    MYCARDS();

    Paper p;
    pageHeading(p, "         1");
    // The eight firms of page 1 start at rows 5, 11, 17 and so on up to 47.
    for (int i = 0; i < 8; ++i) firmLines(p, 5 + 6 * i, firms()[std::size_t(i)]);
    p.formFeed();
    pageHeading(p, "         2");
    firmLines(p, 5, firms()[8]);
    // The lower-case firm is a firm like any other.
    firmLines(p, 11, firms()[9]);
    p.put(17, 3, "Grand total: ");
    // The sum of all ten balances in cents: 10000 + 20050 + 300000 + 4075 + 0 + 60000 + 700001 +
    // 8000 + 125050 + 99999 = 1327175.
    p.put(17, 30, "$     13,271.75");
    p.formFeed();
    // The printer file must match the built page stream byte for byte, and every scripted key must
    // have been consumed.
    EXPECT_EQ(prn.bytes(), p.stream());
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST_F(FirmsScreen, SpecifiedRangeTakesEveryFirmInItWhicheverIsOnScreen) {
    addFirms(10);
    PrinterFile prn(dir.path().string() + "/printer.out");
    // Two steps forward (to CHARLIE CARD), then Print with the range B to D.
    s.be().keys({'F', 'F', 'P', key::Enter, key::Enter, 'S'});
    s.be().type("B");
    s.be().keys({key::Enter});
    s.be().type("D");
    s.be().keys({key::Enter});
    // After the print the screen shows the first firm.
    s.be().keys({key::Esc});

    MYCARDS();

    // BRAVO, CHARLIE and DELTA fall in the range: 20050 + 300000 + 4075 = 324125 cents.
    EXPECT_EQ(prn.bytes(), onePageList({1, 2, 3}, "$      3,241.25"));
    EXPECT_EQ(trimRight(firmsLeftOpen().str("CREDITFIRM")), "ALPHA AIR");
}

// A high key below the low key keeps the screen waiting in that field, so the script runs out
// before anything is printed.
TEST_F(FirmsScreen, HighKeyBelowLowKeyIsRefusedInItsField) {
    addFirms(10);
    PrinterFile prn(dir.path().string() + "/printer.out");
    s.be().keys({'P', key::Enter, key::Enter, 'S'});
    s.be().type("D");
    s.be().keys({key::Enter});
    s.be().type("B");
    s.be().keys({key::Enter});
    // The cursor stays in the high key; nothing has gone to the printer.
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    // Row 9 is the high key line, and column 18 is where its entry begins.
    EXPECT_EQ(con().row(), 9);
    EXPECT_GE(con().col(), 18);
    EXPECT_FALSE(prn.exists());
    // Each key field follows its label after one blank column.
    EXPECT_EQ(con().rowText(8).substr(1, 18), "Enter low key :  D");
    EXPECT_EQ(con().rowText(9).substr(1, 18), "Enter high key:  B");
}

TEST_F(FirmsScreen, CorrectedHighKeyPrintsItsRange) {
    addFirms(10);
    PrinterFile prn(dir.path().string() + "/printer.out");
    s.be().keys({'P', key::Enter, key::Enter, 'S'});
    s.be().type("D");
    s.be().keys({key::Enter});
    s.be().type("B");
    // Home goes back to the start of the refused high key, so typing E replaces its B and the
    // range becomes D to E.
    s.be().keys({key::Enter, key::Home});
    s.be().type("E");
    s.be().keys({key::Enter, key::Esc});

    MYCARDS();

    // DELTA and ECHO only: 4075 + 0 cents.
    EXPECT_EQ(prn.bytes(), onePageList({3, 4}, "$         40.75"));
}

TEST_F(FirmsScreen, PrintDeclinedOrNotReadySendsNothing) {
    addFirms(3);
    struct Case {
        const char* what;
        std::string printer;
        std::vector<int> keys;
    };
    // The cases share one session, so each must consume all of its keys and return from MYCARDS
    // before the next one starts. The not-ready case points the printer at a directory that does
    // not exist.
    const std::vector<Case> cases = {
        {"No at Continue?", "/printer.out", {'P', key::Right, key::Enter, key::Esc}},
        {"Esc at Continue?", "/printer.out", {'P', key::Esc, key::Esc}},
        {"printer not ready", "/missing/printer.out", {'P', key::Enter, key::Enter, key::Esc}},
        {"Esc at Print:", "/printer.out", {'P', key::Enter, key::Enter, key::Esc, key::Esc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterFile prn(dir.path().string() + c.printer);
        for (int k : c.keys) s.be().keys({k});
        MYCARDS();
        EXPECT_FALSE(prn.exists());
        EXPECT_EQ(s.be().pending(), 0u);
    }
}

TEST_F(FirmsScreen, DeclinedPrintLeavesTheScreenAsItWas) {
    addFirms(3);
    PrinterFile prn(dir.path().string() + "/printer.out");
    // F moves to the second firm before Print is declined.
    s.be().keys({'F', 'P', key::Esc});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    // Back at the menu, still on the second firm, with nothing of the question left.
    EXPECT_EQ(con().rowText(8).substr(30, 10), "BRAVO BANK");
    EXPECT_EQ(con().rowText(12).find("Continue?"), std::string::npos);
}

// ---- Add, Edit, Delete with locks -------------------------------------------

TEST_F(FirmsScreen, AddStoresTheNewFirmAndRestsOnEdit) {
    addFirms(3);
    s.be().keys({'A'});
    s.be().type("ZEBRA ZINC");
    s.be().keys({key::Enter});
    s.be().type("12.34");  // fills the field, which then leaves by itself
    s.be().type("ZZ-99");
    s.be().keys({key::Enter});
    s.be().type("5");
    s.be().keys({key::Enter});

    EXPECT_THROW(MYCARDS(), ScriptExhausted);  // waiting at the menu again

    // After Add the menu rests on Edit, which is shown at row 22, column 19 in the enhanced
    // attribute.
    EXPECT_EQ(con().attrAt(22, 19), con().enhancedAttr());  // " Edit "
    EXPECT_EQ(con().rowText(8).substr(30, 10), "ZEBRA ZINC");
    Table& t = firmsLeftOpen();
    EXPECT_EQ(t.str("CREDITFIRM"), storedName("ZEBRA ZINC"));
    EXPECT_EQ(t.num("BALANCE"), 1234);
    EXPECT_EQ(t.str("ACCOUNT"), storedAccount("ZZ-99"));
    EXPECT_EQ(t.str("INT_RATE"), rateStored("5"));
    // Unlocked once written: another station can lock it.
    OtherStation other("CARDS.DKT", {.record = t.recno()});
    EXPECT_TRUE(other.ready());
    EXPECT_EQ(firmNames(), (std::vector<std::string>{"ALPHA AIR", "BRAVO BANK", "CHARLIE CARD",
                                                     "ZEBRA ZINC"}));
}

// With no firms the screen still shows a blank name and a zero balance. Then an Add with all
// fields left empty stores a blank name, which sorts before ALPHA AIR.
TEST_F(FirmsScreen, EmptyTableShowsBlanksAndABlankFirmSortsFirst) {
    s.be().keys({});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    EXPECT_EQ(con().rowText(8).substr(30, 30), std::string(30, ' '));
    EXPECT_EQ(con().rowText(10).substr(30, 14), "$         0.00");

    addFirms(2);
    // Add, then leave all four fields as they came.
    s.be().keys({'F', 'A', key::Enter, key::Enter, key::Enter, key::Enter});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    EXPECT_EQ(firmNames(), (std::vector<std::string>{"", "ALPHA AIR", "BRAVO BANK"}));
    EXPECT_EQ(con().rowText(8).substr(30, 30), std::string(30, ' '));
    EXPECT_EQ(con().rowText(12).substr(30, 30), std::string(30, ' '));
}

// The other station holds only the append lock without opening the table. Add must report an error
// and wait for a key, and the file must still hold exactly three records when reopened afterwards.
TEST_F(FirmsScreen, AddRefusedWhileAnotherStationHoldsTheAppendLock) {
    ShortWaits waits;
    addFirms(3);
    OtherStation other("CARDS.DKT", {.open = false, .appendLock = true});
    ASSERT_TRUE(other.ready());
    s.be().keys({'A'});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);  // waiting for the key
    EXPECT_TRUE(screenHas("ERROR"));
    EXPECT_TRUE(screenHas("Press any key to continue..."));
    s.be().keys({' ', key::Esc});
    MYCARDS();
    EXPECT_EQ(s.be().pending(), 0u);
    other.release();
    EXPECT_EQ(firmNames().size(), 3u);
    bool busy = false;
    EXPECT_EQ(Table::open("CARDS.DKT", false, busy)->recCount(), 3u);
}

TEST_F(FirmsScreen, EditWritesTheFourFields) {
    addFirms(3);
    // F then E edits BRAVO BANK, the second firm in name order.
    s.be().keys({'F', 'E'});
    s.be().type("BRAVO BANKING");
    s.be().keys({key::Enter});
    s.be().type("-7.5");
    s.be().keys({key::Enter});
    s.be().type("NEW-ACCT");
    s.be().keys({key::Enter});
    s.be().type("4");
    s.be().keys({key::Enter, key::Esc});

    MYCARDS();

    Table& t = firmsLeftOpen();
    t.goTop();
    t.skip(1);
    EXPECT_EQ(t.str("CREDITFIRM"), storedName("BRAVO BANKING"));
    // The typed "-7.5" is stored as -750 cents.
    EXPECT_EQ(t.num("BALANCE"), -750);
    EXPECT_EQ(t.str("ACCOUNT"), storedAccount("NEW-ACCT"));
    // Typed over the first position of the old rate.
    const std::string oldRate = rateStored(firms()[1].rate);
    // Only a character rate field is checked. Typing "4" from the start of the field replaces just
    // its first character.
    if (rateField().type != FieldType::Numeric) {
        EXPECT_EQ(t.str("INT_RATE"), "4" + oldRate.substr(1));
    }
    EXPECT_EQ(firmNames().size(), 3u);
}

// The other station holds record 1, ALPHA AIR, which the screen shows on entry, so E meets the
// busy dialog on row 12.
TEST_F(FirmsScreen, EditOfAFirmHeldElsewhereShowsTheBusyDialog) {
    addFirms(3);
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    s.be().keys({'E'});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    EXPECT_NE(con().rowText(12).find("BUSY !:"), std::string::npos);
    EXPECT_NE(con().rowText(12).find(" RE-TRY "), std::string::npos);
    EXPECT_NE(con().rowText(12).find(" QUIT "), std::string::npos);
}

TEST_F(FirmsScreen, QuitInTheBusyDialogLeavesTheFirmUnchanged) {
    addFirms(3);
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    // Any typing after QUIT goes to the menu, not into the firm.
    s.be().keys({'E', 'Q', key::Esc});
    MYCARDS();
    other.release();
    Table& t = firmsLeftOpen();
    t.goTop();
    EXPECT_EQ(t.str("CREDITFIRM"), storedName("ALPHA AIR"));
    EXPECT_EQ(t.num("BALANCE"), 10000);
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST_F(FirmsScreen, RetryAfterTheOtherStationLetsGoEditsTheFirm) {
    addFirms(3);
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    con().bindHotKey(kHotRelease, [&] { other.release(); });
    // Edit: busy; the other station lets go; RE-TRY; OK; then the input.
    s.be().keys({'E', kHotRelease, key::Enter, key::Enter});
    s.be().type("AARDVARK AIR");
    s.be().keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Esc});
    MYCARDS();
    Table& t = firmsLeftOpen();
    t.goTop();
    EXPECT_EQ(t.str("CREDITFIRM"), storedName("AARDVARK AIR"));
    EXPECT_EQ(t.num("BALANCE"), 10000);
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST_F(FirmsScreen, DeleteHidesTheFirmAndShowsTheNextOne) {
    addFirms(3);
    // Both Enters answer the delete prompts. ALPHA AIR disappears from the walk and the screen
    // moves on to the next firm.
    s.be().keys({'D', key::Enter, key::Enter});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    EXPECT_EQ(con().rowText(8).substr(30, 10), "BRAVO BANK");
    EXPECT_EQ(firmNames(), (std::vector<std::string>{"BRAVO BANK", "CHARLIE CARD"}));
}

TEST_F(FirmsScreen, DeleteOfAFirmHeldElsewhereKeepsIt) {
    addFirms(3);
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    // Delete, Yes, busy dialog: QUIT, then OK.
    s.be().keys({'D', key::Enter, 'Q', key::Enter, key::Esc});
    MYCARDS();
    other.release();
    EXPECT_EQ(firmNames().size(), 3u);
    EXPECT_EQ(s.be().pending(), 0u);
}

// ---- Balance, entry --------------------------------------------------------

TEST_F(FirmsScreen, BalanceSumsEveryFirm) {
    addFirms(10);
    // F moves off the first firm first, to show the balance covers every firm and not just the one
    // on screen. It matches the printed grand total.
    s.be().keys({'F', 'B'});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);  // the window waits for a key
    EXPECT_EQ(con().rowText(12).substr(12, 14), "Grand Balance:");
    EXPECT_EQ(con().rowText(12).substr(27, 15), "$     13,271.75");
}

TEST_F(FirmsScreen, BalanceOfNoFirmsIsZeroAndGoesToTheFirst) {
    s.be().keys({'B'});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    EXPECT_EQ(con().rowText(12).substr(27, 15), "$          0.00");
}

TEST_F(FirmsScreen, BusyFirmsTableSaysSoAndReturns) {
    addFirms(1);
    // An exclusive hold makes every open attempt fail. The five None keys let each timed wait
    // expire, and the space dismisses the "File busy" message.
    OtherStation other("CARDS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    // Five open attempts, each waiting a second that no key cuts short.
    s.be().keys({key::None, key::None, key::None, key::None, key::None, ' '});
    MYCARDS();
    EXPECT_TRUE(screenHas("File busy"));
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST_F(FirmsScreen, ScreenShowsTheFirmInItsColours) {
    addFirms(2);
    s.be().keys({});
    EXPECT_THROW(MYCARDS(), ScriptExhausted);
    Console& c = con();
    EXPECT_EQ(c.rowText(2).substr(33, 12), "FIRMS TO PAY");
    EXPECT_EQ(c.rowText(8).substr(3, 13), "Firm to pay  ");
    EXPECT_EQ(c.rowText(8).substr(30, 30), storedName("ALPHA AIR"));
    EXPECT_EQ(c.rowText(10).substr(30, 14), "$       100.00");
    // The label, the value and the frame each have their own colour, checked against colorToAttr
    // of the expected colour strings.
    EXPECT_EQ(c.attrAt(8, 3), colorToAttr("W+/R"));
    EXPECT_EQ(c.attrAt(8, 30), colorToAttr("G+/R"));
    EXPECT_EQ(c.attrAt(7, 1), colorToAttr("N/R"));
    EXPECT_EQ(c.charAt(7, 1), 218);
    EXPECT_EQ(c.attrAt(22, 5), c.enhancedAttr());  // " FF " highlighted on entry
}

}  // namespace
}  // namespace dk
