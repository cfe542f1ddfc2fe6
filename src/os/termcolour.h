// How a cell attribute is shown on a terminal: colour pair, colours and
// video attributes. Pure, so every attribute can be checked without a terminal.
#pragma once
#include <cstdint>

namespace dk {

// Terminal colour numbers (ANSI order: bit 0 red, bit 2 blue; the reverse of
// the attribute's bit order). They equal curses' COLOR_* values.
namespace termcolour {
constexpr int Black = 0, Red = 1, Green = 2, Yellow = 3, Blue = 4, Magenta = 5, Cyan = 6,
              White = 7;
}

enum class ColourDepth {
    Mono,     // no colours: reverse, bold, underline, blink
    Eight,    // 8 colours; intensity as bold
    Sixteen,  // 16 foreground colours; intensity as the bright colour
};

// What the terminal offers: whether it has colours, its number of colours
// and of colour pairs.
ColourDepth colourDepth(bool hasColours, int colours, int pairs);

struct TermLook {
    int pair = 0;          // colour pair; 0 is the terminal's own (white on black)
    int fg = -1, bg = -1;  // the pair's terminal colours (-1 in mono)
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool invisible = false;
    friend bool operator==(const TermLook&, const TermLook&) = default;
};

// Attribute byte (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink)
// to its look. Pair numbers stay below `pairs`: when the terminal has no
// spare pair, white on black takes pair 0.
TermLook termLook(std::uint8_t attr, ColourDepth depth, int pairs);

// Terminal colour of an attribute colour 0-7 (bit 0 blue, bit 2 red).
constexpr int termColourOf(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

}  // namespace dk
