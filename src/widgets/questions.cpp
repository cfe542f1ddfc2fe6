/*
 * Small prompts on the console: a Continue? Yes/No window, a one-line input with an optional mask,
 * and the display class that picks the colour scheme. C_QINPUT edits a blank buffer in place with
 * a 1-based cursor that is clamped to the field after every key, and only Enter returns the typed
 * text.
 */
#include "widgets/questions.h"

#include <algorithm>

#include "console/console.h"
#include "core/keys.h"
#include "widgets/ui.h"
#include "widgets/memory.h"
#include "widgets/windows.h"

namespace dk {
namespace {
constexpr int kMonochrome = 0;  // display class of a monochrome display
}

int VX7ASK(int) {
    VX7FALLWIN(10, 10, 14, 40, 100, 176, 2);
    con().say(12, 12, "Continue?");
    const int choice = promptMenu({{12, 23, " Yes ", ""}, {12, 28, " No ", ""}}, 1);
    // promptMenu gives 2 for No and 0 for Esc, so both end as 0.
    return choice == 1 ? 1 : 0;
}

std::string C_QINPUT(int row, int col, int length, const std::string& mask) {
    const bool masked = !C_NOPARM(Value(mask));
    // Example: col 70 and length 20 give length 9, so the field covers columns 70..78.
    if (col + length > 79) length = 79 - col;
    Console& c = con();
    if (length < 1) {
        // No room for a field: only Enter or Esc end the call.
        for (;;) {
            const int k = c.waitKey();
            if (k == key::Enter || k == key::Esc) return "";
        }
    }
    // With at least 80 cells, index pos-1 stays inside the buffer even though pos can reach
    // length+1 before the clamp.
    std::string buffer(std::size_t(std::max(80, length)), ' ');
    int pos = 1;  // 1-based; the cursor column is col + pos - 1
    auto show = [&](char ch) { c.say(row, col + pos - 1, std::string(1, ch)); };
    for (;;) {
        c.setCursor(row, col + pos - 1);
        const int k = c.waitKey();
        if (k == key::Enter) return buffer.substr(0, std::size_t(length));
        if (k == key::Esc) return "";
        if (k == ' ') {
            show(' ');
            buffer[std::size_t(pos - 1)] = ' ';
            ++pos;
        } else if (k == key::Backspace) {
            if (pos > 1) {
                --pos;
                show(' ');
                buffer[std::size_t(pos - 1)] = ' ';
            }
        } else if (k == key::Right) {
            ++pos;
        } else if (k == key::Left) {
            if (pos > 1) --pos;
        } else if (k == key::Home) {
            pos = 1;
        } else if (k == key::End) {
            pos = length;
        } else if (k >= 33 && k <= 126) {
            buffer[std::size_t(pos - 1)] = char(k);
            show(masked ? mask[0] : char(k));
            ++pos;
        }
        // After the last position is typed, the cursor stays on it, so further keys overwrite that
        // cell.
        pos = std::clamp(pos, 1, length);
    }
}

int VX7VIDEO() { return C_GETVIDEO(); }

bool VX7COLORS() {
    // Any class above monochrome gets the colour pair.
    con().setColor(VX7VIDEO() > kMonochrome ? "W+/B,B/W" : "W/N");
    return true;
}

}  // namespace dk
