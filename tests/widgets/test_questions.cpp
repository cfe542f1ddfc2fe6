/*
 * Tests the question widgets. C_QINPUT edits a fixed-width field from queued keys, VX7ASK shows a
 * Yes/No box, and VX7VIDEO with VX7COLORS pick the colour scheme by display. The keys are queued
 * on the session's backend before each call, and the widget must use up every one of them.
 */
#include <gtest/gtest.h>

#include "core/keys.h"
#include "widgets/questions.h"
#include "support/screen_helpers.h"

using namespace dk;
using namespace dk::testsupport;

TEST(ScreenMaskedInput, EditingKeys) {
    // The field stops at column 78, so from column 70 a length of 12 keeps only 9 cells.
    // "abcdefgh" fill columns 70..77, then i, j, k and l each overwrite column 78, leaving 'l'. A
    // mask of '*' shows '*' for each typed non-blank, while a blank mask shows the typing itself.
    // Only written cells are redrawn, so Backspace blanks the 'c' while column 13 keeps its dot.
    // Esc returns an empty string but leaves the typing on screen.
    struct Case {
        const char* name;
        int col, length;
        std::string mask;
        std::vector<int> keys;
        std::string result;
        std::string shown;  // row 5 from the start column afterwards
    } cases[] = {
        {"home overwrites", 10, 4, "", {'a', 'b', key::Home, 'c', key::Enter}, "cb  ", "cb.."},
        {"cut at column 78", 70, 12, "", {'a','b','c','d','e','f','g','h','i','j','k','l', key::Enter},
         "abcdefghl", "abcdefghl."},
        {"mask", 10, 4, "*", {'a', ' ', 'b', key::Enter}, "a b ", "* *."},
        {"blank mask shows typing", 10, 4, "  ", {'a', 'b', key::Enter}, "ab  ", "ab.."},
        {"backspace at first does nothing", 10, 4, "", {key::Backspace, 'x', key::Enter}, "x   ", "x..."},
        {"right over blanks", 10, 4, "", {'a', key::Right, key::Right, 'b', key::Enter}, "a  b", "a..b"},
        {"backspace blanks", 10, 4, "", {'a', 'b', 'c', key::Backspace, key::Enter}, "ab  ", "ab .."},
        {"end", 10, 4, "", {key::End, 'z', key::Enter}, "   z", "...z"},
        {"left at first", 10, 4, "", {key::Left, 'q', key::Enter}, "q   ", "q..."},
        {"left then retype", 10, 4, "", {'a', 'b', key::Left, 'X', key::Enter}, "aX  ", "aX.."},
        {"right past the end stays", 10, 3, "", {key::Right, key::Right, key::Right, key::Right, 'e', key::Enter},
         "  e", "..e"},
        {"other keys ignored", 10, 4, "", {key::F1, 200, key::Up, 127, 'k', key::Enter}, "k   ", "k..."},
        {"esc drops", 10, 4, "", {'a', 'b', key::Esc}, "", "ab.."},
        {"enter at once", 10, 4, "*", {key::Enter}, "    ", "...."},
    };
    for (const auto& c : cases) {
        HeadlessSession s;
        con().say(5, 0, std::string(80, '.'));
        for (int k : c.keys) s.be().keys({k});
        EXPECT_EQ(C_QINPUT(5, c.col, c.length, c.mask), c.result) << c.name;
        EXPECT_EQ(con().rowText(5).substr(std::size_t(c.col), c.shown.size()), c.shown) << c.name;
        // A pending count of 0 shows the widget read every queued key.
        EXPECT_EQ(s.be().pending(), 0u) << c.name;
    }
}

TEST(ScreenMaskedInput, NeverWritesPastColumn78) {
    HeadlessSession s;
    con().say(5, 0, std::string(80, '.'));
    s.be().type("0123456789abcdef");
    // The 16 typed characters fill columns 70..77, then keep overwriting column 78, ending with
    // 'f'. End stays there and Z replaces that 'f'.
    s.be().keys({key::End, 'Z', key::Enter});
    const std::string r = C_QINPUT(5, 70, 12);
    EXPECT_EQ(r.size(), 9u);
    EXPECT_EQ(r, "01234567Z");
    EXPECT_EQ(con().charAt(5, 79), '.');
    EXPECT_EQ(con().rowText(5).substr(70, 9), "01234567Z");
}

TEST(ScreenAsk, AnswersAndWindow) {
    // Enter takes the default, Yes. Right moves to No and a second Right wraps back to Yes. 'y'
    // answers Yes and 'N' answers No directly, and Esc means No.
    struct Case { std::vector<int> keys; int answer; } cases[] = {
        {{key::Enter}, 1},
        {{'y'}, 1},
        {{key::Right, key::Enter}, 0},
        {{'N'}, 0},
        {{key::Esc}, 0},
        {{key::Right, key::Right, key::Enter}, 1},
    };
    for (const auto& c : cases) {
        RecordingSession s;
        for (int k : c.keys) s.be().keys({k});
        EXPECT_EQ(VX7ASK(2), c.answer);
        ASSERT_FALSE(s.be().shots.empty());
        // The first recorded frame shows the box: the question, both buttons, the corners at
        // (10,10) and (14,40) and a fill character at (11,11).
        const ScreenImage& shown = s.be().shots.front();
        EXPECT_EQ(textAt(shown, 12, 12, 9), "Continue?");
        EXPECT_EQ(textAt(shown, 12, 23, 5), " Yes ");
        EXPECT_EQ(textAt(shown, 12, 28, 4), " No ");
        EXPECT_EQ(chAt(shown, 10, 10), 201);
        EXPECT_EQ(chAt(shown, 14, 40), 188);
        EXPECT_EQ(chAt(shown, 11, 11), 176);
        // The window stays after the answer.
        EXPECT_EQ(con().rowText(12).substr(12, 9), "Continue?");
    }
}

TEST(ScreenColours, SchemeByDisplay) {
    HeadlessSession s;
    s.be().setColour(true);
    con().setColor("W/N");
    // VX7COLORS sets "W+/B,B/W" on a colour display and leaves a monochrome display on its current
    // colour, returning true in both cases.
    EXPECT_EQ(VX7VIDEO(), 3);
    EXPECT_TRUE(VX7COLORS());
    EXPECT_EQ(con().color(), "W+/B,B/W");
    s.be().setColour(false);
    EXPECT_EQ(VX7VIDEO(), 0);
    EXPECT_TRUE(VX7COLORS());
    EXPECT_EQ(con().color(), "W/N");
}
