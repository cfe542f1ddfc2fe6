// Prompt menu and the press-any-key pause.
#include <cstdint>

#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// Upper-cases only a to z; any other code passes through as its low byte.
char foldCase(int k) {
    if (k >= 'a' && k <= 'z') return char(k - 'a' + 'A');
    return char(k);
}

// First character of a prompt once its leading blanks are skipped; 0 when none.
int leadChar(const std::string& text) {
    // Returned as an unsigned byte, so characters above 127 come back as 128 to 255 and can match
    // key codes in that range.
    for (char c : text)
        if (c != ' ') return static_cast<unsigned char>(c);
    return 0;
}

void drawPrompt(const Prompt& p, std::uint8_t attr) { con().sayAttr(p.row, p.col, p.text, attr); }

void showMessage(const Prompt& p) {
    Console& c = con();
    const std::uint8_t attr = c.standardAttr();
    // Blanks the whole bottom row first so a shorter message leaves nothing of the previous one.
    for (int col = 0; col < kCols; ++col) c.putCell(kRows - 1, col, ' ', attr);
    if (!p.message.empty()) c.sayAttr(kRows - 1, 0, p.message, attr);
}

}  // namespace

int promptMenu(const std::vector<Prompt>& prompts, int start) {
    const int n = int(prompts.size());
    if (n == 0) return 0;
    Console& c = con();
    int cur = (start >= 1 && start <= n) ? start : 1;

    for (const Prompt& p : prompts) drawPrompt(p, c.standardAttr());

    auto highlight = [&](int next) {
        // Unhighlights the current prompt before moving; on the first call cur already equals
        // next, so that prompt is drawn plain and then highlighted.
        drawPrompt(prompts[std::size_t(cur - 1)], c.standardAttr());
        cur = next;
        const Prompt& p = prompts[std::size_t(cur - 1)];
        showMessage(p);
        drawPrompt(p, c.enhancedAttr());
        c.setCursor(p.row, p.col);
    };
    highlight(cur);

    for (;;) {
        const int k = c.waitKeyHot();
        switch (k) {
            case key::Up:
            // Moves wrap: Up on the first prompt goes to the last, Down on the last to the first.
            case key::Left: highlight(cur == 1 ? n : cur - 1); break;
            case key::Down:
            case key::Right: highlight(cur == n ? 1 : cur + 1); break;
            case key::Home: highlight(1); break;
            case key::End: highlight(n); break;
            case key::Enter: return cur;
            case key::Esc: return 0;
            default:
                // Only codes 33 to 255 act as hot keys; the first prompt whose lead character
                // matches, case folded, is highlighted and chosen at once without Enter.
                if (k > 32 && k <= 255) {
                    for (int i = 0; i < n; ++i) {
                        const int lc = leadChar(prompts[std::size_t(i)].text);
                        if (lc != 0 && foldCase(lc) == foldCase(k)) {
                            highlight(i + 1);
                            return cur;
                        }
                    }
                }
                break;
        }
    }
}

void pressAnyKey() {
    con().qout("Press any key to continue...");
    // The key read is discarded; any key, Esc included, only ends the pause.
    con().waitKeyHot();
}

}  // namespace dk
