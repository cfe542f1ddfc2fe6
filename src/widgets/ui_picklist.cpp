// Scrolling pick list.
#include <algorithm>

#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {
char foldCase(int k) {
    if (k >= 'a' && k <= 'z') return char(k - 'a' + 'A');
    return char(k);
}
}  // namespace

int pickList(int top, int left, int bottom, int right, const std::vector<std::string>& items) {
    const int n = int(items.size());
    if (n == 0) return 0;
    // A window whose bottom lies above its top still shows one row, and width is at least one
    // column.
    const int rows = std::max(1, bottom - top + 1);
    const std::size_t width = std::size_t(std::max(1, right - left + 1));
    Console& c = con();
    int sel = 0;    // chosen item, 0-based
    int first = 0;  // item on the top row

    auto draw = [&] {
        for (int r = 0; r < rows; ++r) {
            const int i = first + r;
            // Rows past the last item are drawn as full-width blanks, covering earlier text.
            const std::string line = i < n ? padRight(items[std::size_t(i)], width) : std::string(width, ' ');
            c.sayAttr(top + r, left, line, i == sel ? c.enhancedAttr() : c.standardAttr());
        }
        c.setCursor(top + (sel - first), left);
    };
    // Clamps the target into the list and scrolls only as far as needed: with 10 rows, first 0 and
    // target 12, first becomes 3.
    auto moveTo = [&](int i) {
        sel = std::clamp(i, 0, n - 1);
        if (sel < first) first = sel;
        if (sel >= first + rows) first = sel - rows + 1;
    };

    for (;;) {
        draw();
        const int k = c.waitKeyHot();
        switch (k) {
            case key::Up: moveTo(sel - 1); break;
            case key::Down: moveTo(sel + 1); break;
            case key::PgUp:
                // First to the top row of the window, then a page further.
                if (sel != first) moveTo(first);
                else {
                    // With 10 rows, first 20 and sel 20 give first 10 and sel 10; near the start
                    // both stop at 0.
                    first = std::max(0, first - rows);
                    moveTo(sel - rows);
                }
                break;
            case key::PgDn: {
                const int lastShown = std::min(n - 1, first + rows - 1);
                if (sel != lastShown) moveTo(lastShown);
                else {
                    // With 25 items and 10 rows, first 0 and sel 9 give first 10 and sel 19; first
                    // never passes n - rows, so the last page stays full.
                    first = std::clamp(first + rows, 0, std::max(0, n - rows));
                    moveTo(sel + rows);
                }
                break;
            }
            case key::Home:
            case key::CtrlHome: moveTo(0); break;
            case key::End: moveTo(n - 1); break;
            // Returns the 1-based item; Esc gives 0, as does an empty list.
            case key::Enter: return sel + 1;
            case key::Esc: return 0;
            default:
                if (k > 32 && k <= 255) {
                    // Searching starts after the selection and wraps, so repeating one letter
                    // cycles through its items, checking the current one last; a match only moves
                    // the bar, and Enter still chooses.
                    for (int step = 1; step <= n; ++step) {
                        const int i = (sel + step) % n;
                        const std::string t = trimLeft(items[std::size_t(i)]);
                        if (!t.empty() && foldCase(static_cast<unsigned char>(t[0])) == foldCase(k)) {
                            moveTo(i);
                            break;
                        }
                    }
                }
                break;
        }
    }
}

}  // namespace dk
