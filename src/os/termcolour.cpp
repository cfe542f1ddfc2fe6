#include "os/termcolour.h"

namespace dk {

namespace {

// Grey level of the eight base colours as a colour screen shows them, so a
// monochrome terminal can tell the lighter of foreground and background.
constexpr int kGrey[8] = {0, 19, 100, 119, 51, 70, 101, 170};

TermLook monoLook(std::uint8_t a) {
    TermLook l;
    const int fg = a & 7, bg = (a >> 4) & 7;
    const bool bright = (a & 0x08) != 0;
    l.bold = bright;
    l.blink = (a & 0x80) != 0;
    if (fg == bg) {
        // Text the colour of its background cannot be read; a light
        // background still shows as a lit cell.
        l.invisible = !bright;
        l.reverse = kGrey[bg] >= kGrey[2];
    } else {
        // The lighter side is the text: a highlight made by exchanging the
        // colours of a pair stays visible.
        l.reverse = kGrey[bg] > kGrey[fg];
    }
    l.underline = fg == 1 && bg == 0;
    return l;
}

}  // namespace

ColourDepth colourDepth(bool hasColours, int colours, int pairs) {
    if (!hasColours || colours < 8 || pairs < 64) return ColourDepth::Mono;
    if (colours >= 16 && pairs >= 128) return ColourDepth::Sixteen;
    return ColourDepth::Eight;
}

TermLook termLook(std::uint8_t a, ColourDepth depth, int pairs) {
    if (depth == ColourDepth::Mono) return monoLook(a);
    TermLook l;
    const int bg = (a >> 4) & 7;
    const bool sixteen = depth == ColourDepth::Sixteen;
    const int fg = sixteen ? (a & 0x0F) : (a & 7);
    const int fgCount = sixteen ? 16 : 8;
    const int index = bg * fgCount + fg;
    // Pair 0 cannot be set; it is kept for the terminal unless that leaves
    // too few pairs, and then white on black (index 7) takes it.
    l.pair = pairs > fgCount * 8 ? index + 1 : index ^ 7;
    l.fg = termColourOf(fg) + (fg & 8);
    l.bg = termColourOf(bg);
    l.bold = !sixteen && (a & 0x08) != 0;
    l.blink = (a & 0x80) != 0;
    return l;
}

}  // namespace dk
