/*
 * Tests promptMenu and pressAnyKey. promptMenu highlights one prompt of a list and puts that
 * prompt's message on row 24. It returns the chosen prompt's 1-based number, or 0 for Esc. Keys
 * come from the HeadlessSession queue, so a pending() of zero shows that the menu returned on its
 * last key. Hot keys bound on the console run inside the wait, which lets a test read the screen
 * while the menu is running.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/headless.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {
namespace {

// Seven prompts on rows 9 to 15 at column 31, each 17 characters wide; only the last has an empty
// message. Two start with P and two with C, which the letter cases use.
std::vector<Prompt> mainMenu() {
    return {
        {9, 31, " Payable Firms   ", "                     These are the firms that you owe money to."},
        {10, 31, " Bills to pay    ", "                     Enter any pending bills into this section."},
        {11, 31, " Closed bills    ", "                      Keeps track of all previously paid bills."},
        {12, 31, " Program Setup   ", "                              Specify program attributes."},
        {13, 31, " System Password ", "                     Allows you to change the program password."},
        {14, 31, " Clean-up file   ", "                    Cleans file and removes old deleted records"},
        {15, 31, " Exit to DOS     ", ""},
    };
}

struct MenuCase {
    const char* name;
    int start;
    std::vector<int> keys;
    int expected;
};
// Shown by name where a test lists its parameter.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class PromptMenuKeys : public ::testing::TestWithParam<MenuCase> {};

TEST_P(PromptMenuKeys, ChoosesTheExpectedPrompt) {
    const MenuCase& c = GetParam();
    HeadlessSession s;
    for (int k : c.keys) s.be().keys({k});
    EXPECT_EQ(promptMenu(mainMenu(), c.start), c.expected);
    EXPECT_EQ(s.be().pending(), 0u) << "the menu returned before its last key";
}

using namespace key;
// Moves wrap at both ends and page keys do nothing. A start outside 1..7 begins on prompt 1, so -2
// then Down gives 2. A letter matches the first character after a leading blank in either case and
// ends the menu without Enter. The match is the first from the top, so p from prompt 4 still gives
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptMenuKeys,
    ::testing::Values(
        MenuCase{"EnterOnStart", 3, {Enter}, 3},
        MenuCase{"UpWrapsToLast", 1, {Up, Enter}, 7},
        MenuCase{"LeftWrapsToLast", 1, {Left, Enter}, 7},
        MenuCase{"DownWrapsToFirst", 7, {Down, Enter}, 1},
        MenuCase{"RightWrapsToFirst", 7, {Right, Enter}, 1},
        MenuCase{"DownTwice", 2, {Down, Down, Enter}, 4},
        MenuCase{"HomeAndEnd", 4, {Home, Enter}, 1},
        MenuCase{"End", 2, {End, Enter}, 7},
        MenuCase{"PagesIgnored", 2, {PgUp, PgDn, Enter}, 2},
        MenuCase{"EscIsZero", 5, {Down, Esc}, 0},
        MenuCase{"StartZero", 0, {Enter}, 1},
        MenuCase{"StartPastEnd", 8, {Enter}, 1},
        MenuCase{"StartNegative", -2, {Down, Enter}, 2},
        MenuCase{"LetterLowerB", 1, {'b'}, 2},
        MenuCase{"LetterUpperS", 1, {'S'}, 5},
        MenuCase{"LetterE", 1, {'e'}, 7},
        MenuCase{"PAlwaysFirstP", 4, {'p'}, 1},
        MenuCase{"CAlwaysFirstC", 6, {'C'}, 3},
        MenuCase{"NoMatchDoesNothing", 2, {'x', 'Z', '1', Enter}, 2},
        MenuCase{"SpaceDoesNothing", 2, {' ', Enter}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PromptMenu, LetterOfAPromptWithoutLeadingBlank) {
    HeadlessSession s;
    s.be().keys({'n'});
    // No leading blank to skip, so n matches the N of No.
    EXPECT_EQ(promptMenu({{12, 40, " Yes ", ""}, {12, 45, "No", ""}}), 2);
}

TEST(PromptMenu, EmptyMenuAnswersZeroWithoutWaiting) {
    HeadlessSession s;
    EXPECT_EQ(promptMenu({}), 0);
}

TEST(PromptMenu, HighlightsOnlyTheCurrentPrompt) {
    HeadlessSession s;
    Console& c = con();
    std::vector<std::uint8_t> attrAtFirstKey;
    c.bindHotKey(key::F2, [&] {
        // Read in the handler after Down moved to prompt 2 and before Enter.
        for (int r = 9; r <= 15; ++r) attrAtFirstKey.push_back(c.attrAt(r, 31));
    });
    s.be().keys({key::Down, key::F2, key::Enter});
    EXPECT_EQ(promptMenu(mainMenu(), 1), 2);
    ASSERT_EQ(attrAtFirstKey.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(attrAtFirstKey[std::size_t(i)], i == 1 ? c.enhancedAttr() : c.standardAttr()) << i;
    // Every cell of the prompt carries the colour, and the texts are in place.
    for (int col = 31; col < 48; ++col) EXPECT_EQ(c.attrAt(10, col), c.enhancedAttr());
    EXPECT_EQ(c.rowText(9).substr(31, 17), " Payable Firms   ");
    EXPECT_EQ(c.rowText(15).substr(31, 17), " Exit to DOS     ");
}

TEST(PromptMenu, MessagesOnRow24AndBlankingForNone) {
    HeadlessSession s;
    Console& c = con();
    // Row 24 is filled first so that blanking it can be seen.
    c.say(24, 0, std::string(80, '#'));
    std::vector<std::string> row24;
    c.bindHotKey(key::F2, [&] { row24.push_back(c.rowText(24)); });
    // Start on Clean-up, then on to Exit (no message), then wrap to Payable Firms.
    s.be().keys({key::F2, key::Down, key::F2, key::Down, key::F2, key::Esc});
    // The captures see prompt 6's message, then a blank row for Exit's empty message, then prompt
    // 1's message, each padded to 80 columns.
    EXPECT_EQ(promptMenu(mainMenu(), 6), 0);
    ASSERT_EQ(row24.size(), 3u);
    const auto menu = mainMenu();
    EXPECT_EQ(row24[0], padRight(menu[5].message, 80));
    EXPECT_EQ(row24[1], std::string(80, ' '));
    EXPECT_EQ(row24[2], padRight(menu[0].message, 80));
    for (int col = 0; col < 80; ++col) EXPECT_EQ(c.attrAt(24, col), c.standardAttr());
}

TEST(PromptMenu, LetterMovesTheHighlightToTheChosenPrompt) {
    HeadlessSession s;
    Console& c = con();
    s.be().keys({'s'});
    EXPECT_EQ(promptMenu(mainMenu(), 1), 5);
    // The highlight follows the letter to row 13 and stays there after the menu returns.
    EXPECT_EQ(c.attrAt(13, 31), c.enhancedAttr());
    EXPECT_EQ(c.attrAt(9, 31), c.standardAttr());
}

TEST(PromptMenu, HotKeyRunsAndTheMenuGoesOn) {
    HeadlessSession s;
    Console& c = con();
    c.setColor("BG+/R,W+/B");
    int runs = 0;
    // Like the credits screen: save, draw over everything, restore.
    c.bindHotKey(key::F8, [&] {
        ++runs;
        const ScreenImage saved = c.saveScreen();
        c.clear();
        c.say(1, 1, "credits");
        c.waitKey();
        c.restoreScreen(saved);
    });
    // The handler's own waitKey takes x, so the menu never sees it; Down then moves from 2 to 3,
    // and the restored screen keeps the highlight.
    s.be().keys({key::Down, key::F8, 'x', key::Down, key::Enter});
    EXPECT_EQ(promptMenu(mainMenu(), 1), 3);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(c.rowText(9).substr(31, 17), " Payable Firms   ");
    EXPECT_EQ(c.attrAt(11, 31), c.enhancedAttr());
    EXPECT_EQ(c.attrAt(10, 31), c.standardAttr());
}

TEST(PressAnyKey, WritesOnTheNextLineAndWaitsWithHotKeys) {
    HeadlessSession s;
    Console& c = con();
    c.say(5, 0, "Password file is missing.");
    int runs = 0;
    c.bindHotKey(key::F1, [&] { ++runs; });
    s.be().keys({key::F1, 'q', 'z'});
    // F1 runs its handler without ending the wait, q ends it and z stays queued; the text goes on
    // row 6, the line after row 5.
    pressAnyKey();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.be().pending(), 1u);
    EXPECT_EQ(c.rowText(6).substr(0, 28), "Press any key to continue...");
}

}  // namespace
}  // namespace dk
