/*
 * Tests the window, shadow, box and text-centring routines against a screen painted by
 * paintPattern. Each result is compared cell by cell with the image saved before the call. The
 * helpers compute where a left shadow falls and check a framed window cell by cell. Where
 * diffCells or expectOnlyWindowAndShadow is used, they also prove that no other cell changed.
 */
#include <gtest/gtest.h>

#include "widgets/windows.h"
#include "support/screen_helpers.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

struct Rect { int top, left, bottom, right; };

bool inside(int r, int c, Rect x) { return r >= x.top && r <= x.bottom && c >= x.left && c <= x.right; }

// Left shadow cells of a window, clipped to the screen.
bool inLeftShadow(int r, int c, Rect w) {
    // The screen is rows 0..24 by columns 0..79; a shadow cell off it is never expected.
    if (r < 0 || r > 24 || c < 0 || c > 79) return false;
    // Two columns left of the window, from one row below its top to one row below its bottom, then
    // that lower row from the left edge to two short of the right. For {5, 10, 9, 30}: columns 8
    // and 9 on rows 6..10, plus row 10 from 10 to 28.
    if (r >= w.top + 1 && r <= w.bottom + 1 && (c == w.left - 2 || c == w.left - 1)) return true;
    return r == w.bottom + 1 && c >= w.left && c <= w.right - 2;
}

// Frame characters around w and the fill inside it, all in attr.
void expectWindow(Rect w, const char* frame, std::uint8_t fill, std::uint8_t attr) {
    // Frame bytes are indexed 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6
    // bottom-left, 7 left.
    auto ch = [&](int i) { return std::uint8_t(frame[i]); };
    for (int r = w.top; r <= w.bottom; ++r)
        for (int c = w.left; c <= w.right; ++c) {
            std::uint8_t want;
            if (r == w.top) want = c == w.left ? ch(0) : c == w.right ? ch(2) : ch(1);
            else if (r == w.bottom) want = c == w.left ? ch(6) : c == w.right ? ch(4) : ch(5);
            else if (c == w.left) want = ch(7);
            else if (c == w.right) want = ch(3);
            else want = fill;
            EXPECT_EQ(con().charAt(r, c), want) << r << "," << c;
            EXPECT_EQ(con().attrAt(r, c), attr) << r << "," << c;
        }
}

constexpr const char* kSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
constexpr const char* kDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

// Everything outside the window and its left shadow is as before; shadow
// cells keep their characters and take shadowAttr.
void expectOnlyWindowAndShadow(const ScreenImage& before, Rect w, std::uint8_t shadowAttr) {
    // Scans the whole screen, so a write anywhere outside the window and its shadow fails here.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            if (inside(r, c, w)) continue;
            EXPECT_EQ(con().charAt(r, c), chAt(before, r, c)) << r << "," << c;
            const std::uint8_t want = inLeftShadow(r, c, w) ? shadowAttr : atAt(before, r, c);
            EXPECT_EQ(con().attrAt(r, c), want) << r << "," << c;
        }
}

}  // namespace

TEST(ScreenFallingWindow, FinalCellsAndLeftShadow) {
    // In this table styles 1 and -4 expect the single frame and 2, 0 and 7 the double. The asked
    // rectangle is passed and the drawn one is checked: a bottom past 24 becomes 24, a right edge
    // of 79 becomes 78 and a negative top becomes 0.
    struct Case { Rect asked, drawn; int style; const char* frame; } cases[] = {
        {{5, 10, 9, 30}, {5, 10, 9, 30}, 2, kDouble},
        {{5, 10, 9, 30}, {5, 10, 9, 30}, 0, kDouble},
        {{5, 10, 9, 30}, {5, 10, 9, 30}, 7, kDouble},
        {{5, 10, 9, 30}, {5, 10, 9, 30}, 1, kSingle},
        {{5, 10, 9, 30}, {5, 10, 9, 30}, -4, kSingle},
        {{0, 5, 4, 20}, {0, 5, 4, 20}, 2, kDouble},        // no falling phase
        {{3, 1, 6, 20}, {3, 1, 6, 20}, 2, kDouble},        // shadow only in column 0
        {{3, 0, 6, 20}, {3, 0, 6, 20}, 2, kDouble},        // no left strip at all
        {{20, 70, 30, 79}, {20, 70, 24, 78}, 2, kDouble},  // corrected; shadow row 25 dropped
        {{-3, 60, 2, 75}, {0, 60, 2, 75}, 2, kDouble},
    };
    for (const auto& c : cases) {
        HeadlessSession s;
        con().setColor("GR+/B");
        paintPattern();
        const ScreenImage before = con().image();
        // The cursor is turned off first; the call must leave it on.
        con().cursorOn(false);
        VX7FALLWIN(c.asked.top, c.asked.left, c.asked.bottom, c.asked.right, 3, 176, c.style);
        SCOPED_TRACE(::testing::Message() << c.asked.top << "," << c.asked.left << " style " << c.style);
        const Rect w = c.drawn;
        if (w.top != w.bottom && w.left != w.right) expectWindow(w, c.frame, 176, 0x1E);
        expectOnlyWindowAndShadow(before, w, 0x0E);
        EXPECT_TRUE(con().cursorIsOn());
    }
}

TEST(ScreenFallingWindow, TwoRowsHaveNoInside) {
    HeadlessSession s;
    paintPattern();
    const ScreenImage before = con().image();
    // With two rows every cell is frame, so expectWindow never reaches its fill branch and the 0
    // passed for fill is unused.
    VX7FALLWIN(10, 10, 11, 20, 0, 176, 2);
    expectWindow({10, 10, 11, 20}, kDouble, 0, 0x07);
    expectOnlyWindowAndShadow(before, {10, 10, 11, 20}, 0x07);
}

TEST(ScreenFallingWindow, QuickWindowHasTitleLine) {
    HeadlessSession s;
    con().setColor("W+/B,GR+/R");
    paintPattern();
    const ScreenImage before = con().image();
    EXPECT_TRUE(VX7QWINDOW(3, 29, 10, 50, 1));
    for (int c = 30; c <= 49; ++c) {
        EXPECT_EQ(con().charAt(5, c), 196);
        EXPECT_EQ(con().charAt(4, c), 255);
        EXPECT_EQ(con().attrAt(5, c), 0x1F);
    }
    EXPECT_EQ(con().charAt(3, 29), 218);
    EXPECT_EQ(con().charAt(10, 50), 217);
    // Shadow in the foreground W+ on black.
    EXPECT_EQ(con().attrAt(11, 29), 0x0F);
    EXPECT_EQ(con().charAt(11, 29), chAt(before, 11, 29));
}

TEST(ScreenTracedWindow, DefaultsAndNoShadow) {
    HeadlessSession s;
    paintPattern();
    const ScreenImage before = con().image();
    con().cursorOn(false);
    // Only corners given: the expected result is the double frame with fill 178 in 0x07, and
    // diffCells shows that nothing outside changed, so no shadow is drawn.
    VX7FILLWIN(4, 4, 8, 20);
    expectWindow({4, 4, 8, 20}, kDouble, 178, 0x07);
    for (auto [r, c] : diffCells(before, con().image())) EXPECT_TRUE(inside(r, c, {4, 4, 8, 20}));
    EXPECT_TRUE(con().cursorIsOn());

    VX7FILLWIN(12, 30, 15, 40, 176, 1);
    expectWindow({12, 30, 15, 40}, kDouble, 176, 0x07);
}

TEST(ScreenShadow, SidesAndColours) {
    // Side absent, 0, 1, L or blank gives the left shadow, while R or 2 gives the right. An empty
    // or blank colour gives 0x0E in these cases.
    struct Case { NumOrText side; std::string colour; bool left; std::uint8_t attr; } cases[] = {
        {{}, "", true, 0x0E},
        {long(0), "", true, 0x0E},
        {long(1), "", true, 0x0E},
        {std::string("L"), "", true, 0x0E},
        {std::string("  "), "  ", true, 0x0E},
        {std::string("R"), "", false, 0x0E},
        {long(2), "W/N", false, 0x07},
        {long(1), "n/gr", true, 0x60},
    };
    const Rect w{5, 10, 9, 30};
    for (const auto& c : cases) {
        HeadlessSession s;
        con().setColor("GR+/B,W/R");
        paintPattern();
        const ScreenImage before = con().image();
        EXPECT_EQ(C_SHADOWIT(w.top, w.left, w.bottom, w.right, c.side, c.colour), 0);
        std::size_t count = 0;
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col) {
                // Right shadow of {5, 10, 9, 30}: columns 31 and 32 on rows 6..10, plus row 10
                // from 12 to 31.
                const bool shadow =
                    c.left ? inLeftShadow(r, col, w)
                           : (r >= 6 && r <= 10 && (col == 31 || col == 32)) ||
                                 (r == 10 && col >= 12 && col <= 31);
                count += shadow;
                EXPECT_EQ(con().charAt(r, col), chAt(before, r, col));
                EXPECT_EQ(con().attrAt(r, col), shadow ? c.attr : atAt(before, r, col))
                    << r << "," << col << " colour '" << c.colour << "'";
            }
        // Both sides give 29 cells. Left: 2 × 5 + 19 on row 10 (10..28). Right: 2 × 5 + 20 on row
        // 10 (12..31), less the shared cell at 10,31.
        EXPECT_EQ(count, 29u);
    }
}

TEST(ScreenBox, FramesJunctionsAndSeparators) {
    // Each box type has its own frame bytes, and sepStyle picks the junction and line bytes of the
    // separators; type 0 with sepStyle 0 matches type 2 with 1.
    struct Case {
        int type, sepStyle;
        const char* frame;
        std::uint8_t leftJ, rightJ, line;
    } cases[] = {
        {1, 1, kSingle, 195, 180, 196},
        {1, 2, kSingle, 198, 181, 205},
        {2, 1, kDouble, 199, 182, 196},
        {0, 0, kDouble, 199, 182, 196},  // defaults: double frame, single separators
        {2, 3, kDouble, 204, 185, 205},
        {3, 1, "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA", 199, 182, 196},
        {3, 2, "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA", 204, 185, 205},
        {4, 1, "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3", 195, 180, 196},
        {4, 2, "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3", 198, 181, 205},
        {5, 1, "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", 219, 219, 219},
    };
    for (const auto& c : cases) {
        HeadlessSession s;
        paintPattern();
        const ScreenImage before = con().image();
        // Separators go on rows 4 and 7 and true clears the inside, so row 5 comes back as 34
        // blanks between the frame columns.
        EXPECT_EQ(C_BOX(2, 5, 10, 40, c.type, "n/gr", true, c.sepStyle, {4, 7}), 0);
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " sep " << c.sepStyle);
        EXPECT_EQ(con().charAt(2, 5), std::uint8_t(c.frame[0]));
        EXPECT_EQ(con().charAt(2, 6), std::uint8_t(c.frame[1]));
        EXPECT_EQ(con().charAt(2, 40), std::uint8_t(c.frame[2]));
        EXPECT_EQ(con().charAt(3, 40), std::uint8_t(c.frame[3]));
        EXPECT_EQ(con().charAt(10, 40), std::uint8_t(c.frame[4]));
        EXPECT_EQ(con().charAt(10, 39), std::uint8_t(c.frame[5]));
        EXPECT_EQ(con().charAt(10, 5), std::uint8_t(c.frame[6]));
        EXPECT_EQ(con().charAt(9, 5), std::uint8_t(c.frame[7]));
        for (int row : {4, 7}) {
            EXPECT_EQ(con().charAt(row, 5), c.leftJ);
            EXPECT_EQ(con().charAt(row, 40), c.rightJ);
            for (int col = 6; col <= 39; ++col) EXPECT_EQ(con().charAt(row, col), c.line);
        }
        EXPECT_EQ(con().rowText(5).substr(6, 34), std::string(34, ' '));
        for (int r = 2; r <= 10; ++r)
            for (int col = 5; col <= 40; ++col) EXPECT_EQ(con().attrAt(r, col), 0x60);
        for (auto [r, col] : diffCells(before, con().image()))
            EXPECT_TRUE(inside(r, col, {2, 5, 10, 40})) << r << "," << col;
        // Every cell is painted in the colour passed, and afterwards the session colour is W/N
        // again.
        EXPECT_EQ(con().color(), "W/N");
    }
}

TEST(ScreenBox, KeepsInsideWhenAskedAndUsesCurrentColour) {
    HeadlessSession s;
    con().setColor("W+/B,GR+/R");
    paintPattern();
    const ScreenImage before = con().image();
    // An empty colour uses the current one, and false leaves inside characters and attributes
    // untouched.
    C_BOX(2, 5, 10, 40, 1, "", false);
    for (int r = 3; r <= 9; ++r)
        for (int c = 6; c <= 39; ++c) {
            EXPECT_EQ(con().charAt(r, c), chAt(before, r, c));
            EXPECT_EQ(con().attrAt(r, c), atAt(before, r, c));
        }
    EXPECT_EQ(con().charAt(2, 5), 218);
    EXPECT_EQ(con().attrAt(2, 5), 0x1F);
    EXPECT_EQ(con().color(), "W+/B,GR+/R");
}

TEST(ScreenText, ForegroundAndCentring) {
    // The result is the part before the first slash, trimmed; with no slash, or nothing before it,
    // it is empty.
    struct Fg { const char* colour; const char* fg; } fgs[] = {
        {"W+/B,B/W", "W+"}, {"GR+ /R", "GR+"}, {"W", ""}, {"", ""}, {"/B", ""}, {"n/gr", "n"},
    };
    for (const auto& f : fgs) EXPECT_EQ(C_FGCOLOR(f.colour), f.fg) << f.colour;

    // Expected columns equal (80 - len) / 2 rounded down: 17 gives 31, 79 and 80 give 0, 81 gives
    // -1.
    struct Centre { std::size_t len; int col; } centres[] = {
        {0, 40}, {1, 39}, {2, 39}, {17, 31}, {79, 0}, {80, 0}, {81, -1},
    };
    for (const auto& c : centres) EXPECT_EQ(VX7YCENTER(std::string(c.len, 'x')), c.col) << c.len;
}

TEST(ScreenText, BcenterWritesAndPutsColourBack) {
    HeadlessSession s;
    con().setColor("n/gr");
    // Column is (left + right - len) / 2 + 1 = (22 + 57 - 9) / 2 + 1 = 36, and the colour current
    // before the call is kept.
    C_BCENTER(7, 22, 57, "r+/w", "Jan, 1995");
    EXPECT_EQ(con().rowText(7).substr(36, 9), "Jan, 1995");
    EXPECT_EQ(con().charAt(7, 35), ' ');
    EXPECT_EQ(con().attrAt(7, 36), 0x7C);
    EXPECT_EQ(con().attrAt(7, 44), 0x7C);
    EXPECT_EQ(con().color(), "n/gr");

    C_BCENTER(3, 0, 79, "", "abc");  // (79 - 3) / 2 + 1
    EXPECT_EQ(con().rowText(3).substr(39, 3), "abc");
    EXPECT_EQ(con().attrAt(3, 39), 0x60);
    C_BCENTER(4, 10, 20, "", "abcd");  // (30 - 4) / 2 + 1 = 14
    EXPECT_EQ(con().rowText(4).substr(14, 4), "abcd");
}

TEST(ScreenArgumentDefaults, WhatCountsAsAbsent) {
    // Absent: left out, zero, empty or blank text and a blank date. Present: a nonzero number,
    // negative included, text with a non-blank character, a real date and both booleans.
    struct Case { const char* what; Value arg; bool absent; } cases[] = {
        {"left out", Value(), true},
        {"zero", Value::num(0), true},
        {"a number", Value::num(1), false},
        {"a negative number", Value::whole(-1), false},
        {"empty text", Value(""), true},
        {"blank text", Value("   "), true},
        {"text", Value(" L"), false},
        {"blank date", Value(Date()), true},
        {"a date", Value(Date::fromYmd(1994, 6, 10)), false},
        {"false", Value(false), false},
        {"true", Value(true), false},
    };
    for (const auto& c : cases) EXPECT_EQ(C_NOPARM(c.arg), c.absent) << c.what;

    EXPECT_TRUE(C_NOPARM(NumOrText{}));
    EXPECT_TRUE(C_NOPARM(NumOrText{long(0)}));
    EXPECT_TRUE(C_NOPARM(NumOrText{std::string(" ")}));
    EXPECT_FALSE(C_NOPARM(NumOrText{long(2)}));
    EXPECT_FALSE(C_NOPARM(NumOrText{std::string("R")}));
}
