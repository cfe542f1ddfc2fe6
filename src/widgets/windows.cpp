/*
 * Draws framed windows, boxes, shadows and centred text straight onto the console, leaving nothing
 * saved underneath. VX7FALLWIN animates each outline on a saved copy of the screen that is
 * restored at once, then draws the lasting frame, fill and a left shadow through C_SHADOWIT, and
 * VX7QWINDOW builds on it. C_NOPARM decides when an optional argument counts as absent and so
 * drives the defaults of C_SHADOWIT, C_BOX and C_BCENTER, which restore the previous console
 * colour before returning.
 */
#include "widgets/windows.h"

#include <algorithm>

#include "console/console.h"

namespace dk {
namespace {

constexpr const char* kSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
constexpr const char* kDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

void fillInside(int top, int left, int bottom, int right, int fill, int pause) {
    const std::uint8_t attr = con().standardAttr();
    // Only the interior is filled, so a window one row or column wide gets no fill; with pause
    // above 0 each cell is followed by a wait.
    for (int r = top + 1; r <= bottom - 1; ++r)
        for (int c = left + 1; c <= right - 1; ++c) {
            con().putCell(r, c, std::uint8_t(fill), attr);
            if (pause > 0) con().pauseSteps(pause);
        }
}

}  // namespace

void VX7FALLWIN(int top, int left, int bottom, int right, int pause, int fill, int style) {
    // Rows stay within 0 to 24 and columns within 0 to 78, and an inverted edge collapses onto the
    // other, so bottom >= top and right >= left below.
    top = std::clamp(top, 0, 24);
    bottom = std::clamp(bottom, 0, 24);
    left = std::clamp(left, 0, 78);
    right = std::clamp(right, 0, 78);
    if (bottom < top) bottom = top;
    if (right < left) right = left;
    if (pause < 0) pause = 0;
    // Negative styles become 1 and styles above 2 become 2; 0 and 2 both give the double frame.
    if (style < 0) style = 1;
    if (style > 2) style = 2;
    const char* frame = style == 1 ? kSingle : kDouble;

    Console& c = con();
    c.cursorOn(false);
    const int h = bottom - top;
    // Each animation frame is drawn on a copy of the screen and taken away again.
    for (int k = 0; k < h; ++k) {
        const ScreenImage saved = c.saveScreen();
        c.box(0, left, k, right, frame);
        c.pauseSteps(pause);
        c.restoreScreen(saved);
    }
    for (int k = h; k <= bottom - 1; ++k) {
        const ScreenImage saved = c.saveScreen();
        c.box(k - h, left, k, right, frame);
        c.pauseSteps(pause);
        c.restoreScreen(saved);
    }
    c.box(top, left, bottom, right, frame);
    fillInside(top, left, bottom, right, fill, 0);
    C_SHADOWIT(top, left, bottom, right);
    c.cursorOn(true);
}

bool VX7QWINDOW(int top, int left, int bottom, int right, int pause) {
    VX7FALLWIN(top, left, bottom, right, pause, 255, 1);
    // The rule runs along row top + 2 between the side frame columns; a window narrower than three
    // columns gets none.
    if (right - left >= 2) con().say(top + 2, left + 1, std::string(right - left - 1, '\xC4'));
    return true;
}

void VX7FILLWIN(int top, int left, int bottom, int right, int fill, int pause) {
    if (fill == 0) fill = 178;
    if (pause == 0) pause = 30;
    Console& c = con();
    const std::uint8_t attr = c.standardAttr();
    auto put = [&](int r, int col, std::uint8_t ch) { c.putCell(r, col, ch, attr); };
    auto traced = [&](int r, int col, std::uint8_t ch) {
        put(r, col, ch);
        c.pauseSteps(pause);
    };
    c.cursorOn(false);
    // Corners appear at once; the edges are then traced clockwise from the top left with a pause
    // per cell, and the fill is traced with the same pause.
    put(top, left, 201);
    put(top, right, 187);
    put(bottom, right, 188);
    put(bottom, left, 200);
    for (int col = left + 1; col <= right - 1; ++col) traced(top, col, 205);
    for (int r = top + 1; r <= bottom - 1; ++r) traced(r, right, 186);
    for (int col = right - 1; col >= left + 1; --col) traced(bottom, col, 205);
    for (int r = bottom - 1; r >= top + 1; --r) traced(r, left, 186);
    fillInside(top, left, bottom, right, fill, pause);
    c.cursorOn(true);
}

int C_SHADOWIT(int top, int left, int bottom, int right, const NumOrText& side,
               const std::string& colour) {
    bool leftSide = C_NOPARM(side);
    if (const long* n = std::get_if<long>(&side))
        leftSide = leftSide || *n == 1;
    else if (const std::string* s = std::get_if<std::string>(&side))
        leftSide = leftSide || *s == "L";

    // With no colour the shadow uses the current foreground followed by "\N", where C_FGCOLOR
    // gives "" if the current colour has no "/".
    const NumOrText attr =
        C_NOPARM(Value(colour)) ? C_FGCOLOR(con().color()) + "\\N" : colour;
    auto shade = [&](int r, int c) {
        // Cells off the screen are skipped, so a shadow at the screen edge is clipped.
        if (r < 0 || r > kRows - 1 || c < 0 || c > kCols - 1) return;
        C_SETATTR(long(r), long(c), {}, {}, attr);
    };
    if (leftSide) {
        // The shadow is two columns wide and one row deep, starting one row below the top; its
        // bottom strip is shifted two columns toward the shadow's side.
        for (int r = top + 1; r <= bottom + 1; ++r) {
            shade(r, left - 2);
            shade(r, left - 1);
        }
        for (int c = left; c <= right - 2; ++c) shade(bottom + 1, c);
    } else {
        for (int r = top + 1; r <= bottom + 1; ++r) {
            shade(r, right + 1);
            shade(r, right + 2);
        }
        for (int c = left + 2; c <= right + 1; ++c) shade(bottom + 1, c);
    }
    return 0;
}

int C_BOX(int top, int left, int bottom, int right, int type, const std::string& colour,
          std::optional<bool> clearInside, int sepStyle, const std::vector<int>& separators) {
    if (C_NOPARM(Value::whole(type))) type = 2;
    // A logical counts as given whenever it is passed, false included.
    const bool clear = clearInside.value_or(true);
    if (C_NOPARM(Value::whole(sepStyle))) sepStyle = 1;

    struct Style {
        const char* frame;
        std::uint8_t single[2], other[2];
    };
    static const Style styles[] = {
        {kSingle, {195, 180}, {198, 181}},
        {kDouble, {199, 182}, {204, 185}},
        {"\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA", {199, 182}, {204, 185}},
        {"\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3", {195, 180}, {198, 181}},
        {"\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", {219, 219}, {219, 219}},
    };
    // Types outside 1 to 5 also fall back to the second style.
    const Style& st = styles[(type >= 1 && type <= 5 ? type : 2) - 1];
    // sepStyle 1 takes the first junction pair of the style, any other value the second.
    const std::uint8_t* junction = sepStyle == 1 ? st.single : st.other;

    Console& c = con();
    const std::string previous = c.color();
    if (!C_NOPARM(Value(colour))) c.setColor(colour);
    if (clear) c.clearRect(top, left, bottom, right);
    c.box(top, left, bottom, right, st.frame);
    const std::uint8_t attr = c.standardAttr();
    // Only the first nine separator rows are drawn.
    const std::size_t count = std::min<std::size_t>(separators.size(), 9);
    for (std::size_t i = 0; i < count; ++i) {
        const int row = separators[i];
        c.putCell(row, left, junction[0], attr);
        // Type 5 fills right - left cells from left + 1, covering the right edge until the
        // junction overwrites it; other types fill only between the ends.
        if (type == 5) {
            if (right > left) c.say(row, left + 1, std::string(right - left, '\xDB'));
        } else if (right - left >= 2) {
            c.say(row, left + 1, std::string(right - left - 1, sepStyle == 1 ? '\xC4' : '\xCD'));
        }
        c.putCell(row, right, junction[1], attr);
    }
    c.setColor(previous);
    return 0;
}

bool C_NOPARM(const Value& arg) {
    if (arg.isNil()) return true;
    if (arg.isBool()) return false;
    if (arg.isNum()) return arg.cents() == 0;
    if (arg.isDate()) return arg.date().blank();
    return blank(arg.text());
}

bool C_NOPARM(const NumOrText& arg) {
    if (const long* n = std::get_if<long>(&arg)) return *n == 0;
    if (const std::string* s = std::get_if<std::string>(&arg)) return blank(*s);
    return true;
}

std::string C_FGCOLOR(const std::string& colour) {
    const auto slash = colour.find('/');
    // "W+/B" gives "W+", "GR /N" gives "GR", "W" gives "".
    if (slash == std::string::npos) return "";
    std::string fg = colour.substr(0, slash);
    while (!fg.empty() && fg.back() == ' ') fg.pop_back();
    return fg;
}

int VX7YCENTER(const std::string& text) {
    const int twice = 80 - int(text.size());
    // Rounded down, also for texts wider than the screen.
    return twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
}

int C_BCENTER(int row, int startCol, int endCol, const std::string& colour,
              const std::string& value) {
    Console& c = con();
    const std::string previous = c.color();
    if (!C_NOPARM(Value(colour))) c.setColor(colour);
    const int sum = startCol + endCol - int(value.size());
    // Floored midpoint plus one: columns 1 to 80 with a 10-character value give (1 + 80 - 10) / 2
    // = 35, so column 36.
    const int col = (sum >= 0 ? sum / 2 : -((-sum + 1) / 2)) + 1;
    c.say(row, col, value);
    c.setColor(previous);
    return 0;
}

}  // namespace dk
