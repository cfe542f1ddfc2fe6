/*
 * Checks the screen helpers against a headless console: colour strings turned into attribute
 * bytes, attribute changes on rectangles of cells, saved regions that are restored, moved and
 * written into, vertical line joins, Alt key codes, the display class and directory creation. The
 * screen tests open a HeadlessSession and read cells back through con(). They compare the result
 * with ScreenImage snapshots using diffCells, chAt and atAt. The saved-region tests depend on call
 * order: C_WSAVE hands out a handle, C_WMOVE may replace it, and C_WRESTORE uses it up unless it
 * is told to keep it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "widgets/memory.h"
#include "support/screen_helpers.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

// Upper and lower case parse alike, so "W+/B" and "w+/b" both give 0x1F. A star on either side of
// the slash sets 0x80, turning 0x1F into 0x9F. A backslash is accepted as the separator, and an
// empty string gives 0x00.
TEST(ScreenColourString, ToAttribute) {
    struct Case { const char* colour; int attr; } cases[] = {
        {"n/gr", 0x60}, {"W+/B", 0x1F}, {"r+/w", 0x7C}, {"GR+/R", 0x4E}, {"BG+/R", 0x4B},
        {"W/N", 0x07},  {"I", 0x70},    {"", 0x00},     {"W+*/B", 0x9F}, {"W+/B*", 0x9F},
        {"GR+\\N", 0x0E}, {"w+/b", 0x1F}, {"U", 0x01},  {"N/W", 0x70},   {"RB/G", 0x25},
    };
    for (const auto& c : cases) EXPECT_EQ(C_CLRATTR(c.colour), c.attr) << c.colour;
}

TEST(ScreenSetAttr, ColourRules) {
    // A number sets the attribute from its low eight bits. "*" flips 0x80 both ways, and -3 does
    // the same on 0x1F. "+" sets 0x08 on 0x17 and -2 clears it on 0x1F. "I" and -1 swap the
    // three-bit foreground and background colours while 0x80 and 0x08 stay put: in 0xCE the 4 and
    // the 6 trade places, giving 0xEC. "U" and -4 give 0x01, -5 and -100 change nothing, and a
    // lower-case "i" is parsed as a colour string, giving 0x70.
    struct Case { NumOrText colour; int before; int after; } cases[] = {
        {long(0x4E), 0x1F, 0x4E},
        {long(0x11F), 0x00, 0x1F},          // low eight bits
        {std::string("*"), 0x1F, 0x9F},
        {std::string("*"), 0x9F, 0x1F},
        {long(-3), 0x1F, 0x9F},
        {std::string("+"), 0x17, 0x1F},
        {long(-2), 0x1F, 0x17},
        {std::string("I"), 0x1F, 0x79},
        {std::string("I"), 0x07, 0x70},
        {std::string("I"), 0xCE, 0xEC},     // blink and intensity stay with the cell
        {long(-1), 0x1F, 0x79},
        {std::string("U"), 0x4E, 0x01},
        {long(-4), 0x4E, 0x01},
        {std::string("i"), 0x1F, 0x70},     // lower case goes to the colour string
        {std::string("n/gr"), 0x1F, 0x60},
        {long(-5), 0x1F, 0x1F},
        {long(-100), 0x4E, 0x4E},
    };
    HeadlessSession s;
    for (const auto& c : cases) {
        // Cell (3,4) is repainted with the case's starting attribute, so every case starts fresh
        // inside one session.
        con().putCell(3, 4, 'Q', std::uint8_t(c.before));
        C_SETATTR(3L, 4L, 3L, 4L, c.colour);
        EXPECT_EQ(con().attrAt(3, 4), c.after) << "before " << c.before;
        // The character must survive, because C_SETATTR changes only the attribute byte.
        EXPECT_EQ(con().charAt(3, 4), 'Q');
    }
}

// "I" works cell by cell: each cell swaps its own colours, so 0x1F becomes 0x79 while its
// neighbour's 0x07 becomes 0x70 in the same call.
TEST(ScreenSetAttr, InverseOnNeighbouringCells) {
    HeadlessSession s;
    con().putCell(2, 10, 'a', 0x1F);
    con().putCell(2, 11, 'b', 0x07);
    C_SETATTR(2L, 10L, 2L, 11L, std::string("I"));
    EXPECT_EQ(con().attrAt(2, 10), 0x79);
    EXPECT_EQ(con().attrAt(2, 11), 0x70);
}

TEST(ScreenSetAttr, RectangleAndMissingArguments) {
    HeadlessSession s;
    // paintPattern is called again before the later checks, which compare against this same before
    // image, so it must paint the same cells every time.
    paintPattern();
    const ScreenImage before = con().image();

    // Rows 5..7 and columns 6..9 are inclusive, giving 3 × 4 = 12 cells, which is the count
    // checked below. Every one of them must differ from the pattern, and no cell outside them may
    // change.
    C_SETATTR(5L, 6L, 7L, 9L, long(0x4E));
    for (auto [r, c] : diffCells(before, con().image())) {
        EXPECT_TRUE(r >= 5 && r <= 7 && c >= 6 && c <= 9) << r << "," << c;
        EXPECT_EQ(chAt(before, r, c), con().charAt(r, c));
    }
    EXPECT_EQ(diffCells(before, con().image()).size(), 12u);

    // Bottom and right that are not numbers: the single cell at top, left.
    paintPattern();
    // An empty NumOrText and an empty string both count as not numbers, so the rectangle shrinks
    // to the single cell (10,20).
    C_SETATTR(10L, 20L, {}, std::string(""), long(0x4E));
    auto d = diffCells(before, con().image());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], std::make_pair(10, 20));

    // No colour: fewer than five arguments, nothing happens.
    paintPattern();
    C_SETATTR(0L, 0L, 24L, 79L, {});
    EXPECT_TRUE(diffCells(before, con().image()).empty());
}

TEST(ScreenRegions, SaveRestoreAndRelease) {
    HeadlessSession s;
    paintPattern();
    const ScreenImage original = con().image();

    // A successful save returns a nonzero handle. Rows 4..9 by columns 5..30 cover 6 × 26 = 156
    // cells.
    const long h = C_WSAVE(4, 5, 9, 30);
    ASSERT_NE(h, 0);
    con().clearRect(0, 0, 24, 79);
    // Passing false keeps the handle alive after restoring, so the same region can be restored
    // again below.
    C_WRESTORE(h, false);
    auto d = diffCells(original, con().image());
    for (auto [r, c] : d) EXPECT_FALSE(r >= 4 && r <= 9 && c >= 5 && c <= 30);
    // After the clear, every cell outside the restored region differs from the pattern, so the
    // count is the whole screen less the 156 restored cells.
    EXPECT_EQ(d.size(), std::size_t(kRows * kCols - 6 * 26));

    // Kept: the same region can go back again, then it is released.
    con().clearRect(0, 0, 24, 79);
    // Without the second argument the restore also releases the handle.
    C_WRESTORE(h);
    EXPECT_EQ(con().charAt(4, 5), chAt(original, 4, 5));
    EXPECT_EQ(con().attrAt(9, 30), atAt(original, 9, 30));
    con().clearRect(0, 0, 24, 79);
    const ScreenImage cleared = con().image();
    // Restoring a handle that was already released changes nothing. Unlike the unknown handle
    // below, it does not stop a Debug build.
    C_WRESTORE(h);
    EXPECT_TRUE(diffCells(cleared, con().image()).empty());

    // A handle never handed out is the caller's fault: Debug builds stop on it
    // (release builds leave the screen alone).
    EXPECT_DEBUG_DEATH(C_WRESTORE(h + 1000), "C_WRESTORE: precondition broken");
    EXPECT_TRUE(diffCells(cleared, con().image()).empty());

    // Row 25 lies past the last row that the whole-screen save uses, and a bottom above the top is
    // refused. Both calls return 0 instead of a handle.
    EXPECT_EQ(C_WSAVE(0, 0, 25, 79), 0);  // not on the screen
    EXPECT_EQ(C_WSAVE(5, 5, 4, 5), 0);

    // Whole screen round trip.
    paintPattern();
    const long all = C_WSAVE(0, 0, 24, 79);
    con().clear();
    C_WRESTORE(all);
    EXPECT_TRUE(diffCells(original, con().image()).empty());
}

TEST(ScreenRegions, MoveShowsWindowLowerAndOldBackground) {
    HeadlessSession s;
    paintPattern();
    const ScreenImage background = con().image();
    long h = C_WSAVE(5, 10, 8, 20);
    con().setColor("W+/B");
    con().clearRect(5, 10, 8, 20);
    con().say(6, 12, "window");
    const ScreenImage withWindow = con().image();

    // C_WMOVE returns the handle to use from now on, which is why h is reassigned. Here it moves
    // the window one row down, and the row it uncovers gets back the background saved with it.
    h = C_WMOVE(h, 6, 10);
    ASSERT_NE(h, 0);
    for (int r = 6; r <= 9; ++r)
        for (int c = 10; c <= 20; ++c) {
            // Each moved cell must equal the cell one row above it before the move.
            EXPECT_EQ(con().charAt(r, c), chAt(withWindow, r - 1, c));
            EXPECT_EQ(con().attrAt(r, c), atAt(withWindow, r - 1, c));
        }
    for (int c = 10; c <= 20; ++c) {
        EXPECT_EQ(con().charAt(5, c), chAt(background, 5, c));
        EXPECT_EQ(con().attrAt(5, c), atAt(background, 5, c));
    }
    EXPECT_EQ(con().rowText(7).substr(12, 6), "window");

    // Wander about, then close: no trace anywhere.
    const int moves[][2] = {{6, 11}, {7, 12}, {7, 11}, {0, 0}, {21, 69}, {3, 40}};
    // The window is 4 rows by 11 columns, so (21,69) puts its bottom-right corner exactly at
    // (24,79), while (0,0) puts it at the top-left.
    for (auto& m : moves) h = C_WMOVE(h, m[0], m[1]);
    // After the last move, to (3,40), the text sits one row and two columns into the window, at
    // row 4 column 42.
    EXPECT_EQ(con().rowText(4).substr(42, 6), "window");
    // Releasing after all these moves must leave the original background, so each move must put
    // back what the window covered.
    C_WRESTORE(h);
    EXPECT_TRUE(diffCells(background, con().image()).empty());
}

TEST(ScreenRegions, WsayPlacement) {
    // Row and column are relative to the window, and "c" centres: in 8 columns "abcd" starts at
    // (8-4)/2 = 2, "abc" also starts at 2 by integer division, and row "c" lands on row 1 of 4. A
    // position past the window, such as column 9 or row 7, falls back to 0. Text wraps inside the
    // window from its start column and the rest is dropped: "abcdefghij" at (2,5) shows "abc" and
    // "def" and loses "ghij". Missing row and column mean 0,0.
    struct Case {
        NumOrText row, col;
        std::string text;
        std::vector<std::string> rows;  // rows 2..5, columns 10..17 afterwards
    } cases[] = {
        {long(1), long(2), "abc", {"........", "..abc...", "........", "........"}},
        {std::string("c"), long(0), "mid", {"........", "mid.....", "........", "........"}},
        {long(0), std::string("c"), "abcd", {"..abcd..", "........", "........", "........"}},
        {long(0), std::string("c"), "abc", {"..abc...", "........", "........", "........"}},
        {long(0), long(9), "xy", {"xy......", "........", "........", "........"}},
        {long(7), long(1), "xy", {".xy.....", "........", "........", "........"}},
        {long(2), long(5), "abcdefghij", {"........", "........", ".....abc", ".....def"}},
        {long(0), long(0), std::string(40, 'z'),
         {"zzzzzzzz", "zzzzzzzz", "zzzzzzzz", "zzzzzzzz"}},
        {{}, {}, "q", {"q.......", "........", "........", "........"}},
    };
    for (const auto& c : cases) {
        HeadlessSession s;
        for (int r = 2; r <= 5; ++r) con().say(r, 10, "........");
        // Dots are painted into the window first, so any cell left untouched shows as '.'.
        const long h = C_WSAVE(2, 10, 5, 17);
        C_WSAY(h, c.row, c.col, c.text);
        for (int r = 2; r <= 5; ++r)
            EXPECT_EQ(con().rowText(r).substr(10, 8), c.rows[std::size_t(r - 2)]) << c.text;
        // Row 6, just below the window, must stay blank however long the text is.
        EXPECT_EQ(con().rowText(6).substr(10, 8), std::string(8, ' ')) << c.text;
        C_WRESTORE(h);
    }
}

TEST(ScreenRegions, WsayColour) {
    HeadlessSession s;
    con().sayAttr(3, 0, "..........", 0x1F);
    const long h = C_WSAVE(3, 0, 3, 9);
    // Without a colour the written cells keep their 0x1F.
    C_WSAY(h, 0L, 0L, "ab");
    EXPECT_EQ(con().attrAt(3, 0), 0x1F);
    C_WSAY(h, 0L, 2L, "cd", std::string("r+/w"));
    EXPECT_EQ(con().attrAt(3, 2), 0x7C);
    C_WSAY(h, 0L, 4L, "ef", long(0x4E));
    // Column 5 holds the second character of "ef", which shows the colour covers the whole text
    // and not only its first cell.
    EXPECT_EQ(con().attrAt(3, 5), 0x4E);
    C_WSAY(h, 0L, 6L, "gh", std::string("N/N"));  // black on black keeps attributes
    EXPECT_EQ(con().attrAt(3, 6), 0x1F);
    EXPECT_EQ(con().rowText(3).substr(0, 10), "abcdefgh..");
    C_WRESTORE(h);
}


// The line in column 30 starts at the first marked row at or below top, not at top itself: case
// two starts at row 6 and leaves rows 2..5 as 'x'. Each marked row becomes a junction and the
// plain rows between them get the vertical character. With top not above bottom, only top gets a
// junction, the same one that case two's bottom gets for that mark.
TEST(ScreenVline, JoinsTheLinesItCrosses) {
    using Rows = std::vector<std::pair<int, int>>;  // inclusive row ranges
    struct Case {
        std::vector<std::pair<int, std::uint8_t>> marks;   // row, character placed in column 30
        NumOrText top, bottom, style;
        std::vector<std::pair<int, std::uint8_t>> expect;  // row, character afterwards
        Rows untouched;                                    // rows still holding 'x'
    } cases[] = {
        // The calendar case: single line from a separator down to a double border.
        {{{3, 196}, {5, 196}, {9, 205}}, long(3), long(9), long(1),
         {{3, 194}, {4, 179}, {5, 197}, {6, 179}, {7, 179}, {8, 179}, {9, 207}}, {{0, 2}, {10, 24}}},
        // Starts at the first crossing below top; cells above keep their contents.
        {{{6, 205}, {8, 215}, {10, 196}}, long(2), long(10), long(1),
         {{6, 209}, {7, 179}, {8, 197}, {9, 179}, {10, 193}}, {{0, 5}, {11, 24}}},
        // Double style.
        {{{1, 196}, {3, 205}, {4, 216}, {6, 196}}, long(1), long(6), long(2),
         {{1, 210}, {2, 186}, {3, 206}, {4, 206}, {5, 186}, {6, 208}}, {{0, 0}, {7, 24}}},
        // A style that is not a number takes the single default.
        {{{1, 205}, {4, 205}}, long(1), long(4), std::string("2"),
         {{1, 209}, {2, 179}, {3, 179}, {4, 207}}, {{0, 0}, {5, 24}}},
        // Defaults: rows 0 to 24.
        {{{0, 196}, {24, 205}}, {}, {}, {}, {{0, 194}, {1, 179}, {12, 179}, {23, 179}, {24, 207}}, {}},
        // No crossing: no line at all.
        {{}, long(2), long(12), long(1), {}, {{0, 24}}},
        // A border at the bottom still gets its junction.
        {{{12, 205}}, long(2), long(12), long(1), {{12, 207}}, {{0, 11}, {13, 24}}},
        // Top not above bottom: only the end junction, at top.
        {{{7, 196}, {3, 196}}, long(7), long(3), long(1), {{7, 193}, {3, 196}}, {{0, 2}, {4, 6}, {8, 24}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        HeadlessSession s;
        // Every row starts as 'x' with 0x1E before the marks overwrite some of them, so rows the
        // line never touched can be told apart.
        for (int r = 0; r < kRows; ++r) con().putCell(r, 30, 'x', 0x1E);
        for (auto [r, ch] : c.marks) con().putCell(r, 30, ch, 0x1E);
        // C_VLINE returns 0 whenever it gets a numeric column, even when it draws nothing.
        EXPECT_EQ(C_VLINE(long(30), c.top, c.bottom, c.style), 0);
        for (auto [r, ch] : c.expect)
            EXPECT_EQ(con().charAt(r, 30), ch) << "case " << i << " row " << r;
        for (auto [from, to] : c.untouched)
            for (int r = from; r <= to; ++r)
                EXPECT_EQ(con().charAt(r, 30), 'x') << "case " << i << " row " << r;
        // Only characters change: the attribute stays 0x1E and columns 29 and 31 stay blank.
        for (int r = 0; r < kRows; ++r) {
            EXPECT_EQ(con().attrAt(r, 30), 0x1E);
            EXPECT_EQ(con().charAt(r, 29), ' ');
            EXPECT_EQ(con().charAt(r, 31), ' ');
        }
    }
}

TEST(ScreenVline, NoArgumentsDrawsNothing) {
    HeadlessSession s;
    con().putCell(0, 0, 196, 0x07);
    // The call returns -1 when there is no column or when the column is given as text, and the
    // screen is left alone.
    EXPECT_EQ(C_VLINE(), -1);
    EXPECT_EQ(C_VLINE(std::string("5")), -1);
    EXPECT_EQ(con().charAt(0, 0), 196);
}

TEST(ScreenAltCodes, Letters) {
    struct Case { const char* text; int code; } cases[] = {
        {"c", 302}, {"C", 302}, {"D", 0},   {"d", 0},   {"1", 0},   {"", 0},
        {"H", 291}, {"help", 291}, {"A", 286}, {"z", 300}, {"Q", 272}, {"M", 306},
        {"N", 305}, {"W", 273}, {" C", 0},  {"@", 0},   {"[", 0},
    };
    // Only the first character counts and case does not matter, so "help" gives the same code as
    // "H". A leading blank, digits, symbols and "D" all give 0.
    for (const auto& c : cases) EXPECT_EQ(C_ALT(c.text), c.code) << "'" << c.text << "'";
}

TEST(ScreenVideo, ClassFollowsTheDisplay) {
    HeadlessSession s;
    s.be().setColour(true);
    // A colour display reports 3 and a monochrome one reports 0.
    EXPECT_EQ(C_GETVIDEO(), 3);
    s.be().setColour(false);
    EXPECT_EQ(C_GETVIDEO(), 0);
}

TEST(ScreenMkdir, MadeOnlyWhenNew) {
    TempDir dir;

    // True means a new directory was made. The relative name is expected inside the temporary
    // directory, as the check below shows.
    EXPECT_TRUE(C_MKDIR("NEWDIR"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("NEWDIR")));
    EXPECT_FALSE(C_MKDIR("NEWDIR"));               // exists already
    // Names are compared without regard to case, so "newdir" counts as taken once "NEWDIR" exists.
    EXPECT_FALSE(C_MKDIR("newdir"));               // the same name in DOS terms
    EXPECT_FALSE(C_MKDIR("NOPE\\SUB"));            // parent missing
    EXPECT_FALSE(C_MKDIR(""));
    // An absolute path works as well.
    EXPECT_TRUE(C_MKDIR(dir.file("HOSTFORM")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("HOSTFORM")));
}
