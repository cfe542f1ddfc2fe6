/*
 * Tests how a DOS text attribute byte becomes a TermLook for the terminal. In the byte, the low
 * three bits are the foreground colour, bit 3 brightens it, bits 4 to 6 are the background and bit
 * 7 is blink. colourDepth picks Mono, Eight or Sixteen from whether the terminal has colour and
 * from its colour and pair counts. termLook then gives foreground, background, a pair number
 * within the terminal's limit, and bold, blink, reverse, underline and invisible flags. Without
 * colour it keeps highlights visible through reverse video alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "os/termcolour.h"

using namespace dk;
namespace tc = dk::termcolour;

// Sixteen needs enough pairs for 16 foregrounds on 8 backgrounds (128), and Eight needs 8 on 8
// (64). So 16 colours with only 64 pairs fall to Eight, and 8 colours with 32 pairs fall to Mono.
TEST(TermColour, DepthFromTerminal) {
    struct Case {
        bool has;
        int colours, pairs;
        ColourDepth want;
    } cases[] = {
        {false, 0, 0, ColourDepth::Mono},        // vt100
        {true, 8, 64, ColourDepth::Eight},       // xterm, linux, screen
        {true, 16, 256, ColourDepth::Sixteen},   // xterm-16color
        {true, 256, 65536, ColourDepth::Sixteen},
        {true, 16, 64, ColourDepth::Eight},      // too few pairs for 16 x 8
        {true, 8, 32, ColourDepth::Mono},        // too few pairs for 8 x 8
        {true, 2, 4, ColourDepth::Mono},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colourDepth(c.has, c.colours, c.pairs), c.want) << c.colours << "/" << c.pairs;
}

// The attribute's colour order is the reverse of the terminal's: every one of
// the sixteen foregrounds and eight backgrounds.
TEST(TermColour, EveryColourInBothOrders) {
    struct Case {
        int dos;
        int term;
    } base[] = {
        {0, tc::Black}, {1, tc::Blue},    {2, tc::Green},  {3, tc::Cyan},
        {4, tc::Red},   {5, tc::Magenta}, {6, tc::Yellow}, {7, tc::White},
    };
    for (const auto& c : base) {
        // Foreground on black, plain and bright.
        TermLook l = termLook(std::uint8_t(c.dos), ColourDepth::Sixteen, 256);
        EXPECT_EQ(l.fg, c.term) << c.dos;
        EXPECT_EQ(l.bg, tc::Black) << c.dos;
        EXPECT_FALSE(l.bold);
        // With bit 3 set, sixteen colours give the bright variant, which is the terminal colour
        // plus 8.
        l = termLook(std::uint8_t(c.dos | 8), ColourDepth::Sixteen, 256);
        EXPECT_EQ(l.fg, c.term + 8) << "bright " << c.dos;
        EXPECT_FALSE(l.bold) << "bright " << c.dos;
        // Eight colours: the same colour made bold.
        l = termLook(std::uint8_t(c.dos | 8), ColourDepth::Eight, 64);
        EXPECT_EQ(l.fg, c.term) << "bold " << c.dos;
        EXPECT_TRUE(l.bold) << "bold " << c.dos;
        // Background under white.
        for (ColourDepth d : {ColourDepth::Eight, ColourDepth::Sixteen}) {
            // Shifting the index into bits 4 to 6 makes it the background, with white (7) as the
            // foreground.
            l = termLook(std::uint8_t(c.dos << 4 | 7), d, 256);
            EXPECT_EQ(l.bg, c.term) << "background " << c.dos;
            EXPECT_EQ(l.fg, tc::White) << "background " << c.dos;
        }
    }
}

// For example 0x4B: the high nibble 4 gives a red background, and the low nibble B is 8|3, bright
// cyan, so Cyan+8 at sixteen colours or Cyan in bold at eight. For 0xC7, C is 8|4, so blink is set
// and the background is red.
TEST(TermColour, ProgramColours) {
    struct Case {
        const char* what;
        std::uint8_t attr;
        ColourDepth depth;
        int fg, bg;
        bool bold, blink;
    } cases[] = {
        {"BG+/R main screen", 0x4B, ColourDepth::Sixteen, tc::Cyan + 8, tc::Red, false, false},
        {"BG+/R on 8 colours", 0x4B, ColourDepth::Eight, tc::Cyan, tc::Red, true, false},
        {"GR+/R title", 0x4E, ColourDepth::Sixteen, tc::Yellow + 8, tc::Red, false, false},
        {"W/R bills", 0x47, ColourDepth::Sixteen, tc::White, tc::Red, false, false},
        {"W/B closed bills", 0x17, ColourDepth::Sixteen, tc::White, tc::Blue, false, false},
        {"W*/R due", 0xC7, ColourDepth::Sixteen, tc::White, tc::Red, false, true},
        {"W+*/B", 0x9F, ColourDepth::Eight, tc::White, tc::Blue, true, true},
        {"N/W", 0x70, ColourDepth::Eight, tc::Black, tc::White, false, false},
    };
    for (const auto& c : cases) {
        const TermLook l = termLook(c.attr, c.depth, 256);
        EXPECT_EQ(l.fg, c.fg) << c.what;
        EXPECT_EQ(l.bg, c.bg) << c.what;
        EXPECT_EQ(l.bold, c.bold) << c.what;
        EXPECT_EQ(l.blink, c.blink) << c.what;
        // In colour, the reverse, underline and invisible flags are never used.
        EXPECT_FALSE(l.reverse || l.underline || l.invisible) << c.what;
    }
}

// Every pair stays within what the terminal has, one pair per colour
// combination; with no spare pair, white on black is the terminal's pair 0.
TEST(TermColour, PairsFitTheTerminal) {
    struct Case {
        ColourDepth depth;
        int pairs;
        int combos;
    } cases[] = {
        {ColourDepth::Eight, 64, 64},     // xterm, linux: pairs 0-63
        {ColourDepth::Eight, 256, 64},
        {ColourDepth::Sixteen, 128, 128},
        {ColourDepth::Sixteen, 65536, 128},
    };
    // The map records the colours first seen for each pair, so a pair reused for a different fg/bg
    // combination fails the check below.
    for (const auto& c : cases) {
        std::map<int, std::pair<int, int>> colours;  // pair -> fg, bg
        // Every one of the 256 attribute bytes is checked.
        for (int a = 0; a < 256; ++a) {
            const TermLook l = termLook(std::uint8_t(a), c.depth, c.pairs);
            ASSERT_GE(l.pair, 0) << a;
            ASSERT_LT(l.pair, c.pairs) << a;
            auto [it, fresh] = colours.emplace(l.pair, std::make_pair(l.fg, l.bg));
            EXPECT_EQ(it->second, std::make_pair(l.fg, l.bg)) << "pair " << l.pair << " shared";
        }
        // 64 is 8 foregrounds by 8 backgrounds, and 128 is 16 by 8; blink and, at eight colours,
        // brightness add no pairs.
        EXPECT_EQ(int(colours.size()), c.combos);
        // When the pairs just cover the combinations, pair 0 must be used, and it goes to white on
        // black. With spare pairs, pair 0 is left to the terminal.
        if (c.pairs == c.combos) {
            EXPECT_EQ(termLook(0x07, c.depth, c.pairs).pair, 0);
        } else {
            EXPECT_EQ(colours.count(0), 0u) << "pair 0 is the terminal's own";
        }
    }
}

// Without colours the lighter of the two colours is the text, so a
// highlight made by exchanging a pair's colours stays visible.
TEST(TermColour, MonochromeKeepsHighlightsVisible) {
    struct Case {
        const char* what;
        std::uint8_t attr;
        bool reverse, bold, underline, invisible, blink;
    } cases[] = {
        {"W/N", 0x07, false, false, false, false, false},
        {"N/W", 0x70, true, false, false, false, false},
        {"W+/N", 0x0F, false, true, false, false, false},
        {"B/N underline", 0x01, false, false, true, false, false},
        {"N/N hidden", 0x00, false, false, false, true, false},
        {"W/W lit blank", 0x77, true, false, false, true, false},
        {"BG+/R main screen", 0x4B, false, true, false, false, false},
        {"R+/BG its highlight", 0x3C, true, true, false, false, false},
        {"W/R bills", 0x47, false, false, false, false, false},
        {"R+/GR bills highlight", 0x6C, true, true, false, false, false},
        {"W*/R due", 0xC7, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        const TermLook l = termLook(c.attr, ColourDepth::Mono, 0);
        // Without colour, every attribute uses pair 0.
        EXPECT_EQ(l.pair, 0) << c.what;
        EXPECT_EQ(l.reverse, c.reverse) << c.what;
        EXPECT_EQ(l.bold, c.bold) << c.what;
        EXPECT_EQ(l.underline, c.underline) << c.what;
        EXPECT_EQ(l.invisible, c.invisible) << c.what;
        EXPECT_EQ(l.blink, c.blink) << c.what;
    }
    // Exchanging the colours of any pair of different colours changes how it shows.
    for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            if (fg == bg) continue;
            const TermLook a = termLook(std::uint8_t(bg << 4 | fg), ColourDepth::Mono, 0);
            const TermLook b = termLook(std::uint8_t(fg << 4 | bg), ColourDepth::Mono, 0);
            EXPECT_NE(a.reverse, b.reverse) << fg << "/" << bg;
        }
}
