/*
 * Tests editText, the text editor that runs inside a screen window: it reads queued keys, edits
 * the text line by line and returns an EditResult. Ctrl-W ends an edit with saved true and the
 * edited text, and Esc ends it with the original text. Most tests use the small window at rows
 * 3..7 and columns 1..20. Others bind F-key hot keys that read the screen or the cursor while the
 * editor is still running. Line ends, tabs, UTF-8, wrapping, scrolling and texts of about 200 KB
 * are all checked by their exact resulting bytes.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/headless.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {
namespace {

// A small window: rows 3..7, columns 1..20 (20 wide, 5 high).
constexpr int kTop = 3, kLeft = 1, kBottom = 7, kRight = 20;
constexpr int kWidth = kRight - kLeft + 1;

// Returns one window row from the console: the kWidth cells from kLeft on screen row kTop + r.
std::string shown(int r) { return con().rowText(kTop + r).substr(kLeft, kWidth); }

// The keys are queued before the call because editText reads them from the backend while it runs.
EditResult edit(HeadlessSession& s, const std::string& text, std::initializer_list<int> keys,
                bool allowEdit = true) {
    s.be().keys(keys);
    return editText(kTop, kLeft, kBottom, kRight, text, allowEdit);
}

struct EditCase {
    const char* name;
    std::string text;
    std::vector<int> keys;  // before the final Ctrl-W
    std::string expected;
};
// Shown by name where a test lists its parameter.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditorKeys : public ::testing::TestWithParam<EditCase> {};

// Every case ends with Ctrl-W, so the result must be saved and hold the edited text.
TEST_P(EditorKeys, ProducesTheText) {
    const EditCase& c = GetParam();
    HeadlessSession s;
    for (int k : c.keys) s.be().keys({k});
    s.be().keys({key::CtrlW});
    const EditResult r = editText(kTop, kLeft, kBottom, kRight, c.text);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.text, c.expected);
}

using namespace key;
// The generator names each instance after its case, so names must stay unique and use only
// letters, digits and underscores. In NewLineTakesTheCommonEnd two of the three ended lines use
// "\n", so splitting at the end of "a" gives "a\n" while the new line "z" keeps the original
// "\r\n". In TabToNextStop the Tab key inserts three blanks, moving from column 1 to column 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorKeys,
    ::testing::Values(
        EditCase{"TypeInserts", "world", {'h', 'i', ' '}, "hi world"},
        EditCase{"EnterSplitsKeepingCrLf", "hello world\r\nsecond", {Right, Right, Right, Right, Right, Enter},
                 "hello\r\n world\r\nsecond"},
        EditCase{"EnterSplitsKeepingLf", "hello world\nsecond", {End, Enter, 'x'}, "hello world\nx\nsecond"},
        EditCase{"BackspaceAtLineStartJoins", "one\r\ntwo", {Down, Backspace}, "onetwo"},
        EditCase{"DelAtLineEndJoins", "one\ntwo\nthree", {Down, End, Del}, "one\ntwothree"},
        EditCase{"BackspaceDeletesLeft", "abc", {End, Backspace}, "ab"},
        EditCase{"DelDeletesAtCursor", "abc", {Del}, "bc"},
        EditCase{"CtrlYDeletesLine", "a\r\nb\r\nc", {Down, CtrlY}, "a\r\nc"},
        EditCase{"CtrlYOnOnlyLine", "alone", {CtrlY}, ""},
        EditCase{"OverwriteAfterIns", "abcd", {Ins, 'X', 'Y'}, "XYcd"},
        EditCase{"OverwriteAppendsAtLineEnd", "ab", {Ins, End, 'c'}, "abc"},
        EditCase{"TabToNextStop", "ab", {Right, Tab, 'x'}, "a   xb"},
        EditCase{"HighCodesTyped", "", {0x81, 0xDB}, "\x81\xDB"},
        EditCase{"TrailingLineEndKept", "x\r\n", {End, 'y'}, "xy\r\n"},
        EditCase{"LeftWrapsToPreviousLine", "ab\ncd", {Down, Left, 'z'}, "abz\ncd"},
        EditCase{"RightWrapsToNextLine", "ab\ncd", {End, Right, 'z'}, "ab\nzcd"},
        EditCase{"CtrlHomeGoesToTop", "ab\ncd\nef", {Down, Down, End, CtrlHome, 'z'}, "zab\ncd\nef"},
        EditCase{"WordRight", "one two", {CtrlRight, 'z'}, "one ztwo"},
        EditCase{"EmptyText", "", {'a', Enter, 'b'}, "a\nb"},
        // Each line keeps its own end; a new line takes the end most lines have.
        EditCase{"MixedLineEndsKept", "a\nb\nc\r\nd", {Down, Down, 'x'}, "a\nb\nxc\r\nd"},
        EditCase{"NewLineTakesTheCommonEnd", "a\r\nb\nc\n", {End, Enter, 'z'}, "a\nz\r\nb\nc\n"},
        EditCase{"JoinKeepsTheSecondLinesEnd", "a\nb\r\nc", {End, Del}, "ab\r\nc"},
        EditCase{"LastLineDeletedLeavesNoEnd", "a\r\nb", {Down, CtrlY}, "a"},
        EditCase{"CrOnlyLines", "one\rtwo\rthree", {Down, End, 'X'}, "one\rtwoX\rthree"},
        EditCase{"CrOnlyEnter", "a\rb", {End, Enter}, "a\r\rb"},
        // A tab is one character however wide it shows.
        EditCase{"RightSkipsTheTab", "a\tb", {Right, Right, 'x'}, "a\txb"},
        EditCase{"BackspaceRemovesTheTab", "a\tb", {End, Left, Backspace}, "ab"},
        EditCase{"DelRemovesTheTab", "a\tb", {Right, Del}, "ab"},
        EditCase{"OverwriteReplacesTheTab", "a\tb", {Ins, Right, 'x'}, "axb"},
        EditCase{"LeftFromAfterTheTab", "a\tb", {End, Left, Left, 'x'}, "ax\tb"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tabs show up to the next stop of 8; lines end at a lone CR as well.
TEST(Editor, TabsAtTabStopsAndCrOnlyLines) {
    HeadlessSession s;
    int col = -1;
    // The F2 hot key records the cursor column while the editor is still running, after Right,
    // Right.
    con().bindHotKey(F2, [&] { col = con().col(); });
    // Lone CRs split the text into three rows, and the two tabs after "ab" pad out to column 16
    // before the 'x'.
    edit(s, "a\tb\tc\rab\t\tx\r\tend", {Right, Right, F2, CtrlW});
    EXPECT_EQ(shown(0), padRight("a       b       c", kWidth));
    EXPECT_EQ(shown(1), padRight("ab              x", kWidth));
    EXPECT_EQ(shown(2), padRight("        end", kWidth));
    EXPECT_EQ(col, kLeft + 8);  // on the b, past the tab's width
}

// UTF-8 text: characters shown by their code page 437 glyph, or as a block
// (0xFE) when it has none; those are kept as they were. Typed letters go in
// as UTF-8.
TEST(Editor, Utf8TextKeepsWhatCannotBeShown) {
    HeadlessSession s;
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac\xe4\xb8\xad \xc3\xbc";  // café €中 ü
    // End puts the typed ü after the last character. Home and five Rights then step over c, a, f,
    // é and the blank one character at a time, however many bytes each one takes, so Del removes
    // the whole three-byte €.
    s.be().keys({End, 0x81 /* ü */, Home, Right, Right, Right, Right, Right, Del, CtrlW});
    const EditResult r = editText(kTop, kLeft, kBottom, kRight, text, true, TextEncoding::Utf8);
    EXPECT_EQ(shown(0), padRight("caf\x82 \xfe \x81\x81", kWidth));  // after the Del of €
    EXPECT_EQ(r.text, "caf\xc3\xa9 \xe4\xb8\xad \xc3\xbc\xc3\xbc");
    // Bytes that are not UTF-8 inside such a text come back unchanged.
    s.be().keys({'x', CtrlW});
    // The 'x' goes in at the start, and the stray bytes after 'a' come back as they were.
    const EditResult bad = editText(kTop, kLeft, kBottom, kRight, "a\xff\xc3", true, TextEncoding::Utf8);
    EXPECT_EQ(bad.text, "xa\xff\xc3");
}

TEST(Editor, EscDropsTheChanges) {
    HeadlessSession s;
    const std::string text = "keep me\r\nas I am";
    // The typing, the new line, the deleted line and the Del all vanish: Esc gives saved false and
    // the original text.
    const EditResult r = edit(s, text, {'x', Enter, CtrlY, Del, Esc});
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.text, text);
}

TEST(Editor, CtrlWWithoutChangesGivesTheTextBackByteForByte) {
    HeadlessSession s;
    // Mixed line ends and the trailing 0x1A byte survive cursor moves when nothing is edited.
    const std::string text = "mixed\r\nends\nhere\r\n\x1a";
    const EditResult r = edit(s, text, {Down, PgDn, CtrlW});
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.text, text);
}

TEST(Editor, ViewOnlyIgnoresTyping) {
    HeadlessSession s;
    const std::string text = "line one\r\nline two";
    // With allowEdit false the editing keys do nothing, yet Ctrl-W still reports saved.
    const EditResult r = edit(s, text, {'x', Enter, Backspace, Del, CtrlY, Tab, Down, CtrlW}, false);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(shown(0), padRight("line one", kWidth));
}

TEST(Editor, WordWrapAtTheWindowWidth) {
    HeadlessSession s;
    // 20 columns: breaks after the last blank that fits; a long word is cut.
    const std::string text = "aaaa bbbb cccc dddd eeee\nxxxxxxxxxxxxxxxxxxxxxxxxx\nshort";
    // Wrapping happens only on screen. "aaaa bbbb cccc dddd " fills the 20 columns exactly, so
    // "eeee" moves down, and the 25 x's are cut into 20 and 5.
    edit(s, text, {CtrlW});
    EXPECT_EQ(shown(0), "aaaa bbbb cccc dddd ");
    EXPECT_EQ(shown(1), padRight("eeee", kWidth));
    EXPECT_EQ(shown(2), std::string(20, 'x'));
    EXPECT_EQ(shown(3), padRight("xxxxx", kWidth));
    EXPECT_EQ(shown(4), padRight("short", kWidth));
}

TEST(Editor, TypingRewrapsTheParagraph) {
    HeadlessSession s;
    Console& c = con();
    std::vector<std::string> rows;
    c.bindHotKey(F2, [&] {
        rows = {shown(0), shown(1)};
    });
    // End and the typed " gamma" are queued ahead of the keys that edit() adds, so F2 sees the
    // text after the typing.
    s.be().keys({End});
    s.be().type(" gamma");
    const EditResult r = edit(s, "alpha beta delta", {F2, CtrlW});
    EXPECT_EQ(r.text, "alpha beta delta gamma");
    ASSERT_EQ(rows.size(), 2u);
    // At 22 characters the text no longer fits in 20, so the row breaks after "delta " and "gamma"
    // moves to the second row.
    EXPECT_EQ(rows[0], padRight("alpha beta delta ", kWidth));
    EXPECT_EQ(rows[1], padRight("gamma", kWidth));
}

TEST(Editor, CursorFollowsTheWrappedRow) {
    HeadlessSession s;
    Console& c = con();
    int row = -1, col = -1;
    c.bindHotKey(F2, [&] {
        row = c.row();
        col = c.col();
    });
    // The text wraps into two rows. Down moves onto the wrapped row, and End puts the cursor after
    // the five letters of "gamma".
    edit(s, "alpha beta delta gamma", {Down, End, F2, CtrlW});
    EXPECT_EQ(row, kTop + 1);
    EXPECT_EQ(col, kLeft + 5);
}

TEST(Editor, ScrollsToKeepTheCursorShown) {
    HeadlessSession s;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "L" + std::to_string(i) + (i < 30 ? "\r\n" : "");
    // Five rows: six Downs scroll by two; PgDn moves a page; Up at the top scrolls back.
    edit(s, text, {Down, Down, Down, Down, Down, Down, CtrlW});
    // Six Downs put the cursor on L7, and keeping it on the last of the five rows makes L3 the top
    // row.
    EXPECT_EQ(shown(0), padRight("L3", kWidth));
    EXPECT_EQ(shown(4), padRight("L7", kWidth));

    // Each PgDn moves the view by the five window rows, so two of them put L11 at the top.
    edit(s, text, {PgDn, PgDn, CtrlW});
    EXPECT_EQ(shown(0), padRight("L11", kWidth));

    edit(s, text, {PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, CtrlW});  // clamps at the end
    EXPECT_EQ(shown(4), padRight("L30", kWidth));

    // Two PgDns and a PgUp leave L6 on top. Up then scrolls back one row, so L5 is on top and the
    // 'z' goes in before it.
    const EditResult r = edit(s, text, {PgDn, PgDn, PgUp, Up, 'z', CtrlW});
    EXPECT_EQ(shown(0), padRight("zL5", kWidth));
    EXPECT_NE(r.text.find("\r\nzL5\r\n"), std::string::npos);
}

TEST(Editor, RowsPastTheEndAreBlank) {
    HeadlessSession s;
    Console& c = con();
    // The window is filled with '#' first, so the blank rows below the text show that the editor
    // clears them.
    for (int r = kTop; r <= kBottom; ++r) c.say(r, kLeft, std::string(kWidth, '#'));
    edit(s, "only", {CtrlW});
    EXPECT_EQ(shown(0), padRight("only", kWidth));
    for (int r = 1; r < 5; ++r) EXPECT_EQ(shown(r), std::string(kWidth, ' '));
    // Column 21, just right of the window, stays blank.
    EXPECT_EQ(c.rowText(kTop).substr(kRight + 1, 1), " ");
}

TEST(Editor, HotKeysRunAndEditingGoesOn) {
    HeadlessSession s;
    Console& c = con();
    int runs = 0;
    // A hot key that saves, clears and restores the screen must not end the edit: the 'c' typed
    // afterwards still lands after "ab".
    c.bindHotKey(F1, [&] {
        ++runs;
        const ScreenImage saved = c.saveScreen();
        c.clear();
        c.restoreScreen(saved);
    });
    const EditResult r = edit(s, "ab", {End, F1, 'c', CtrlW});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(r.text, "abc");
}

// About 200 KB: 4000 numbered lines of 50 characters.
std::string bigText() {
    std::string t;
    // Each line is "line N " padded with x to 48 characters plus CR LF, 50 bytes in all, so 4000
    // lines make exactly 200000 bytes.
    for (int i = 0; i < 4000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line += std::string(48 - line.size(), 'x');
        t += line + "\r\n";
    }
    return t;
}

TEST(Editor, LargeTextOpensEditsAndCloses) {
    HeadlessSession s;
    const std::string text = bigText();
    ASSERT_GE(text.size(), 200000u);
    // The editor of the viewer: rows 3..23, columns 1..77.
    for (int i = 0; i < 100; ++i) s.be().keys({PgDn});
    s.be().keys({'Z', Down, CtrlY, CtrlW});
    const EditResult r = editText(3, 1, 23, 77, text, true);
    ASSERT_TRUE(r.saved);
    // 100 pages of 21 rows put the cursor on line 2100.
    std::string expected = text;
    const std::size_t at = expected.find("line 2100 ");
    ASSERT_NE(at, std::string::npos);
    expected.insert(at, "Z");
    const std::size_t next = expected.find("line 2101 ");
    expected.erase(next, expected.find("\r\n", next) + 2 - next);
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(con().rowText(3).substr(1, 10), "Zline 2100");
}

TEST(Editor, LargeSingleParagraph) {
    HeadlessSession s;
    std::string text;
    while (text.size() < 200000) text += "word" + std::to_string(text.size() % 97) + " ";
    for (int i = 0; i < 50; ++i) s.be().keys({PgDn});
    s.be().keys({Home, 'Q', CtrlHome, 'A', CtrlW});
    const EditResult r = editText(3, 1, 23, 77, text, true);
    ASSERT_TRUE(r.saved);
    // Two bytes longer: exactly the Q and the A went in.
    ASSERT_EQ(r.text.size(), text.size() + 2);
    EXPECT_EQ(r.text[0], 'A');
    // The Q went in at the start of a wrapped row, right after a blank.
    const std::size_t q = r.text.find('Q');
    ASSERT_NE(q, std::string::npos);
    // 50 pages of 21 rows, counting at least 60 bytes for each wrapped row of the 77-column
    // window, put the Q far past the start.
    EXPECT_GT(q, 50u * 21u * 60u);
    EXPECT_EQ(r.text[q - 1], ' ');
    // Removing the A and the Q gives back the original text byte for byte.
    EXPECT_EQ(r.text.substr(1, q - 1) + r.text.substr(q + 1), text);
}

}  // namespace
}  // namespace dk
