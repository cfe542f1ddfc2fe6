/*
 * Runs FieldInput against a HeadlessSession: each test queues every key first, calls read(), then
 * checks the bound variables and the console cells left behind. read() takes the queued keys field
 * by field. It returns once the last field is left or a page key ends it, and pending() counts any
 * key it did not use. Fields are chained with text, number and date, each with an optional
 * picture, a check run on each attempt to leave and a predicate that skips the field. The
 * process-wide confirm setting decides whether a full field moves on by itself.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/headless.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {
namespace {

// Fourteen columns: eight digit places before the point and two after; the money tests read
// exactly these 14 screen columns.
const std::string kMoney = "$##,###,###.##";

// Confirm mode is process-wide; every test leaves it off.
struct ConfirmGuard {
    // Because the destructor switches confirm off, the reset happens at scope exit, whichever
    // expectation fails first.
    explicit ConfirmGuard(bool on) { setConfirm(on); }
    ~ConfirmGuard() { setConfirm(false); }
};

TEST(FieldInput, ConfirmOffLeavesAFullFieldByItself) {
    HeadlessSession s;
    // Field width comes from the string's starting length, so three blanks give three-character
    // fields and the results keep that length with trailing blanks.
    std::string a = "   ", b = "   ";
    // With confirm off, abc fills the first field and leaves it, so d and e land in the second and
    // one Enter ends the read.
    s.be().type("abcde");
    s.be().keys({key::Enter});
    FieldInput f;
    f.text(5, 10, a).text(6, 10, b);
    f.read();
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "de ");
    EXPECT_EQ(con().rowText(5).substr(10, 3), "abc");
    EXPECT_EQ(con().rowText(6).substr(10, 3), "de ");
}

TEST(FieldInput, ConfirmOnStaysUntilEnter) {
    HeadlessSession s;
    ConfirmGuard on(true);
    EXPECT_TRUE(confirm());
    std::string a = "   ", b = "   ";
    // The two extra letters overwrite the last position of the full field.
    s.be().type("abcde");
    s.be().keys({key::Enter});
    s.be().type("xy");
    s.be().keys({key::Enter});
    FieldInput f;
    f.text(5, 10, a).text(6, 10, b);
    f.read();
    // Trace: after abc the cursor stays on the last place, where d and then e overwrite it; Enter
    // moves to b for xy and the second Enter ends the read.
    EXPECT_EQ(a, "abe");
    EXPECT_EQ(b, "xy ");
}

TEST(FieldInput, ConfirmIsOffByDefaultAndSwitches) {
    // Holds only because every test that switches confirm on puts it back, in whatever order the
    // tests run.
    EXPECT_FALSE(confirm());
    setConfirm(true);
    EXPECT_TRUE(confirm());
    setConfirm(false);
    EXPECT_FALSE(confirm());
}

// One money entry: the value bound before read, keys fed one at a time, and the expected value in
// cents, e.g. 1250.5 gives 125050.
struct MoneyCase {
    const char* name;
    Money start;
    std::vector<int> keys;
    Money expected;
};
// Shown by name where a test lists its parameter.
void PrintTo(const MoneyCase& c, std::ostream* os) { *os << c.name; }

class MoneyTyping : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyTyping, ParsesToExactCentsAndShowsThroughThePicture) {
    const MoneyCase& c = GetParam();
    HeadlessSession s;
    // Cases without Enter end because typing the last cent place fills the field and leaves it; a
    // pending() of zero confirms that read did not wait for more.
    for (int k : c.keys) s.be().keys({k});
    Money m = c.start;
    FieldInput f;
    f.number(6, 62, m, kMoney);
    f.read();
    EXPECT_EQ(m, c.expected);
    EXPECT_EQ(s.be().pending(), 0u);
    // The field must show the expected cents through the same picture, and be back in the standard
    // attribute once read returns.
    EXPECT_EQ(con().rowText(6).substr(62, 14), moneyPicture(c.expected, kMoney));
    EXPECT_EQ(con().attrAt(6, 62), con().standardAttr());
}

using namespace key;
// Worked cases: eight 9s and two cents fill every place, giving 9999999999. On an old value of
// 125050 a first key of 3 replaces it all, giving 300, while End then 9 overwrites only the last
// cent digit, giving 125059.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyTyping,
    ::testing::Values(
        MoneyCase{"WholeAndOneDecimal", 0, {'1', '2', '5', '0', '.', '5', Enter}, 125050},
        MoneyCase{"FullCentsLeaveByThemselves", 0, {'1', '2', '.', '3', '4'}, 1234},
        MoneyCase{"OnlyCents", 0, {'.', '0', '7', }, 7},
        MoneyCase{"WholeOnly", 0, {'7', Enter}, 700},
        MoneyCase{"LargestValue", 0, {'9', '9', '9', '9', '9', '9', '9', '9', '.', '9', '9'}, 9999999999},
        MoneyCase{"MinusSign", 0, {'-', '5', Enter}, -500},
        MoneyCase{"MinusWithCents", 0, {'-', '1', '2', '.', '5', Enter}, -1250},
        MoneyCase{"FirstKeyReplacesOldValue", 125050, {'3', Enter}, 300},
        MoneyCase{"EnterKeepsValue", 125050, {Enter}, 125050},
        MoneyCase{"EditingAfterAMoveKeepsTheRest", 125050, {End, '9'}, 125059},
        MoneyCase{"LettersRefused", 0, {'a', '4', 'x', '2', Enter}, 4200},
        MoneyCase{"EscIgnored", 0, {'4', Esc, '2', Enter}, 4200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldInput, MoneyExampleShowsGrouped) {
    HeadlessSession s;
    s.be().type("1250.5");
    s.be().keys({key::Enter});
    Money m = 0;
    FieldInput f;
    f.number(6, 62, m, kMoney);
    f.read();
    EXPECT_EQ(m, 125050);
    // Unused leading places print as blanks after the dollar sign, not zeros.
    EXPECT_EQ(con().rowText(6).substr(62, 14), "$     1,250.50");
}

TEST(FieldInput, OneDigitNumberPicture) {
    HeadlessSession s;
    // '0' is typed full but refused by the check, so the field is kept; '7' is taken.
    s.be().type("a07");
    Money days = 400;
    // One call per attempt to leave: the refused 0 and the accepted 7.
    int checks = 0;
    FieldInput f;
    f.number(6, 22, days, "#", [&] {
        ++checks;
        return days >= 100;
    });
    // show() draws before any key: 400 cents under a one-place picture prints as 4.
    f.show();
    EXPECT_EQ(con().rowText(6).substr(22, 1), "4");
    f.read();
    EXPECT_EQ(days, 700);
    EXPECT_EQ(checks, 2);
    // Only the one picture column is written; the column after it stays blank.
    EXPECT_EQ(con().rowText(6).substr(22, 2), "7 ");
}

TEST(FieldInput, ValidityCheckKeepsTheCursorInTheField) {
    HeadlessSession s;
    Money amount = 0;
    std::string note = "    ";
    std::vector<Money> seen;
    s.be().type("-5");
    s.be().keys({key::Enter, key::Home});
    s.be().type("3");  // over the sign: the field now holds 35
    s.be().keys({key::Enter});
    s.be().type("ok");
    s.be().keys({key::Enter});
    FieldInput f;
    // The check reads amount itself, so seen proves the variable already holds the new value when
    // the check runs: -500 is refused and the cursor stays, then 3 over the sign gives 3500, which
    // passes.
    f.number(14, 26, amount, kMoney, [&] {
        seen.push_back(amount);
        return amount >= 0;
    });
    f.text(15, 26, note);
    f.read();
    EXPECT_EQ(seen, (std::vector<Money>{-500, 3500}));
    EXPECT_EQ(amount, 3500);
    EXPECT_EQ(note, "ok  ");
}

TEST(FieldInput, ImpossibleDateIsRefusedThenCorrected) {
    HeadlessSession s;
    Date d;
    std::string after = "  ";
    s.be().type("02301994");  // typed full: leaving is tried and refused
    s.be().keys({key::Home});
    // Home goes back to the month; 0228 overwrites month and day and keeps 1994, so Enter tries to
    // leave again with a valid date.
    s.be().type("0228");
    s.be().keys({key::Enter});
    s.be().type("x");
    s.be().keys({key::Enter});
    FieldInput f;
    f.date(13, 26, d).text(14, 26, after);
    f.read();
    EXPECT_EQ(d, Date::fromYmd(1994, 2, 28));
    EXPECT_EQ(after, "x ");
    EXPECT_EQ(con().rowText(13).substr(26, 10), "02/28/1994");
}

TEST(FieldInput, DateTypedOverAnOldDate) {
    HeadlessSession s;
    Date d = Date::fromYmd(1994, 6, 10);
    // Eight digits fill the field, so read ends without Enter.
    s.be().type("12311999");
    FieldInput f;
    f.date(5, 62, d);
    f.show();
    EXPECT_EQ(con().rowText(5).substr(62, 10), "06/10/1994");
    f.read();
    EXPECT_EQ(d, Date::fromYmd(1999, 12, 31));
}

TEST(FieldInput, BlankDateAllowedAndLettersRefused) {
    HeadlessSession s;
    Date d = Date::fromYmd(1994, 6, 10);
    s.be().type("ab        ");  // letters refused, eight blanks fill the field
    FieldInput f;
    f.date(5, 62, d);
    f.read();
    // Blanks in every digit place give a blank Date, which may leave the field and shows only the
    // separators.
    EXPECT_TRUE(d.blank());
    EXPECT_EQ(con().rowText(5).substr(62, 10), "  /  /    ");
}

TEST(FieldInput, DateCheckSeesTheNewDate) {
    HeadlessSession s;
    const Date today = Date::fromYmd(1994, 6, 10);
    Date d = today;
    s.be().type("06091994");          // before today: refused by the check
    s.be().keys({key::Home});
    s.be().type("0611");
    s.be().keys({key::Enter});
    FieldInput f;
    // As with money, the check sees d already updated: 06/09 is before today and refused, then
    // Home and 0611 give 06/11, which passes.
    f.date(4, 65, d, [&] { return d >= today; });
    f.read();
    EXPECT_EQ(d, Date::fromYmd(1994, 6, 11));
}

TEST(FieldInput, EscIsIgnored) {
    HeadlessSession s;
    std::string t = "     ";
    s.be().type("ab");
    s.be().keys({key::Esc});
    s.be().type("c");
    s.be().keys({key::Esc, key::Enter});
    FieldInput f;
    f.text(2, 1, t);
    f.read();
    // Esc neither clears the field nor ends the read; only the final Enter leaves.
    EXPECT_EQ(t, "abc  ");
}

// In every case below, the result keeps the length of the starting value.
struct PictureCase {
    const char* name;
    std::string start;
    std::string picture;
    std::string typed;
    std::string expected;
};
// Shown by name where a test lists its parameter.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class TextPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TextPictures, FilterAndConvertTypedCharacters) {
    const PictureCase& c = GetParam();
    HeadlessSession s;
    std::string v = c.start;
    s.be().type(c.typed);
    s.be().keys({key::Enter});
    FieldInput f;
    f.text(3, 36, v, c.picture);
    f.read();
    EXPECT_EQ(v, c.expected);
}

// A one-character picture applies to the whole field. A # place takes digits, minus and blank and
// refuses letters, A refuses digits, and an empty picture passes the high byte through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextPictures,
    ::testing::Values(
        PictureCase{"CapitalsWholeField", "     ", "!", "ab1-z", "AB1-Z"},
        PictureCase{"CapitalsPerPosition", std::string(20, ' '), std::string(16, '!'), "visa gold",
                    "VISA GOLD" + std::string(11, ' ')},
        PictureCase{"DigitsSignsBlanks", std::string(20, ' '), "######", "1a2-b 3",
                    "12- 3" + std::string(15, ' ')},
        PictureCase{"NoPictureKeepsCase", "     ", "", "aB\x81", "aB\x81  "},
        // Code page 437 letters with a capital are raised; à has none.
        PictureCase{"CapitalsOfAccentedLetters", std::string(8, ' '), "!", "J\x81rgen \x85", "J\x9aRGEN \x85"},
        PictureCase{"AccentedLettersAreLetters", "      ", "AAAAAA", "Z\x94" "e1\xa4", "Z\x94" "e\xa4  "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldInput, OneCharacterCapitalsFieldLeavesWhenTyped) {
    HeadlessSession s;
    std::string drive = " ";
    s.be().type("bd");  // B refused by the check, D taken
    // The check sees the converted capital; with the field full after one key, each key is one
    // attempt to leave and no Enter is needed.
    FieldInput()
        .text(3, 36, drive, "!", 1, [&] { return drive[0] >= 'C' && drive[0] <= 'Z'; })
        .read();
    EXPECT_EQ(drive, "D");
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST(FieldInput, WhenFalseSkipsTheField) {
    HeadlessSession s;
    std::string a = "  ", b = "--", c = "  ";
    s.be().type("a");
    s.be().keys({key::Enter});
    s.be().type("c");
    s.be().keys({key::Enter});
    FieldInput f;
    // The false predicate skips b, so after a the first Enter goes straight to c, and b keeps its
    // dashes.
    f.text(1, 0, a).text(2, 0, b, "", 0, {}, [] { return false; }).text(3, 0, c);
    f.read();
    EXPECT_EQ(a, "a ");
    EXPECT_EQ(b, "--");
    EXPECT_EQ(c, "c ");
}

TEST(FieldInput, UpGoesBackAndStaysOnTheFirst) {
    HeadlessSession s;
    std::string a = "   ", b = "   ";
    s.be().keys({key::Up});  // on the first field: stays
    s.be().type("x");
    s.be().keys({key::Enter});
    s.be().type("y");
    // Up from b goes back to a, where z lands in the first place; the two Enters then pass b
    // unchanged and end the read.
    s.be().keys({key::Up});
    s.be().type("z");
    s.be().keys({key::Enter, key::Enter});
    FieldInput f;
    f.text(1, 0, a).text(2, 0, b);
    f.read();
    EXPECT_EQ(a, "z  ");
    EXPECT_EQ(b, "y  ");
}

TEST(FieldInput, PageKeysAndCtrlWEndTheRead) {
    // Each key ends the whole read at once: q is kept in a, b is never visited and r stays queued.
    for (int k : {key::PgDn, key::PgUp, key::CtrlW}) {
        HeadlessSession s;
        std::string a = "   ", b = "   ";
        s.be().type("q");
        s.be().keys({k, 'r'});
        FieldInput f;
        f.text(1, 0, a).text(2, 0, b);
        f.read();
        EXPECT_EQ(a, "q  ") << k;
        EXPECT_EQ(b, "   ") << k;
        EXPECT_EQ(s.be().pending(), 1u) << k;
    }
}

TEST(FieldInput, EditingKeys) {
    HeadlessSession s;
    std::string t = "abcdef";
    // Del at 'b', Backspace at the end, Insert mode puts X before 'a'.
    s.be().keys({key::Right, key::Del, key::End, key::Backspace, key::Ins, key::Home});
    s.be().type("X");
    s.be().keys({key::Enter});
    FieldInput f;
    f.text(1, 0, t);
    f.read();
    // Trace: Del gives acdef, Backspace removes f, then X is inserted in front while the
    // six-character width is kept.
    EXPECT_EQ(t, "Xacde ");
}

TEST(FieldInput, ActiveFieldIsEnhancedAndAllStandardAfterwards) {
    HeadlessSession s;
    Console& c = con();
    c.setColor("W+/B,B/W");
    std::string a = "aaa", b = "bbb";
    std::vector<std::uint8_t> attrs;
    int cursorCol = -1;
    // The hot key runs during the read without ending it, capturing attributes and the cursor
    // column while b is active.
    c.bindHotKey(key::F2, [&] {
        attrs = {c.attrAt(1, 5), c.attrAt(2, 5)};
        cursorCol = c.col();
    });
    s.be().keys({key::Enter, key::Right, key::F2, key::Enter});
    FieldInput f;
    f.text(1, 5, a).text(2, 5, b);
    f.read();
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0], c.standardAttr());
    EXPECT_EQ(attrs[1], c.enhancedAttr());
    // One Right from b's first column 5, so entering a field puts the cursor at its start.
    EXPECT_EQ(cursorCol, 6);
    for (int r : {1, 2})
        for (int col = 5; col < 8; ++col) EXPECT_EQ(c.attrAt(r, col), c.standardAttr());
}

TEST(FieldInput, AllFieldsSkippedEndsAtOnce) {
    HeadlessSession s;
    std::string a = "  ";
    FieldInput f;
    f.text(1, 0, a, "", 0, {}, [] { return false; });
    f.read();  // no key queued: waiting would throw
    // A skipped field still counts in size().
    EXPECT_EQ(f.size(), 1u);
}

}  // namespace
}  // namespace dk
