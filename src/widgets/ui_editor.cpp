// Text editor in a rectangle with word wrap.
//
// The text is held as one string per hard line. Wrapping is worked out only
// for the lines being shown or walked over, so a keystroke costs the same on
// a large file as on a small one.
#include <algorithm>

#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {

constexpr int kTabStop = 4;

// One screen row of the text: a hard line and one of its wrapped pieces.
struct VPos {
    int line = 0;
    int seg = 0;
    friend auto operator<=>(const VPos&, const VPos&) = default;
};

class Editor {
public:
    Editor(int top, int left, int bottom, int right, const std::string& text, bool allowEdit)
        : top_(top), left_(left), rows_(std::max(1, bottom - top + 1)),
          width_(std::max(1, right - left + 1)), original_(text), allowEdit_(allowEdit) {
        crlf_ = text.find("\r\n") != std::string::npos;
        std::size_t from = 0;
        for (;;) {
            const std::size_t nl = text.find('\n', from);
            if (nl == std::string::npos) {
                lines_.push_back(text.substr(from));
                break;
            }
            std::size_t end = nl;
            if (crlf_ && end > from && text[end - 1] == '\r') --end;
            lines_.push_back(text.substr(from, end - from));
            from = nl + 1;
        }
    }

    EditResult run() {
        Console& c = con();
        const bool cursorWas = c.cursorIsOn();
        c.cursorOn(true);
        EditResult result;
        for (;;) {
            ensureVisible();
            render();
            const int k = c.waitKeyHot();
            if (k == key::Esc) {
                result = {original_, false};
                break;
            }
            if (k == key::CtrlW) {
                result = {modified_ ? joined() : original_, true};
                break;
            }
            handle(k);
        }
        c.cursorOn(cursorWas);
        return result;
    }

private:
    int top_, left_, rows_, width_;
    const std::string& original_;
    bool allowEdit_;
    bool crlf_ = false;
    std::vector<std::string> lines_;
    bool modified_ = false;
    bool insert_ = true;
    int line_ = 0, col_ = 0;  // cursor in the text
    int want_ = -1;           // screen column kept while moving up and down
    VPos topRow_;             // first row shown

    // Wrap cache of the line last asked for.
    mutable int cacheLine_ = -1;
    mutable long cacheGen_ = -1;
    mutable std::vector<int> cacheStarts_;
    long gen_ = 0;

    int nLines() const { return int(lines_.size()); }
    const std::string& lineAt(int i) const { return lines_[std::size_t(i)]; }
    std::string& lineAt(int i) { return lines_[std::size_t(i)]; }
    int len(int i) const { return int(lineAt(i).size()); }
    void touch() {
        modified_ = true;
        ++gen_;
    }

    std::string joined() const {
        const char* eol = crlf_ ? "\r\n" : "\n";
        std::string out;
        std::size_t total = 0;
        for (const auto& l : lines_) total += l.size() + 2;
        out.reserve(total);
        for (int i = 0; i < nLines(); ++i) {
            if (i) out += eol;
            out += lineAt(i);
        }
        return out;
    }

    // Start offsets of the wrapped pieces of a line (at least one). A piece
    // breaks after the last blank that still fits; a blank right at the edge
    // stays on the piece (it does not show), a word longer than the width is cut.
    const std::vector<int>& starts(int i) const {
        if (i == cacheLine_ && gen_ == cacheGen_) return cacheStarts_;
        cacheLine_ = i;
        cacheGen_ = gen_;
        cacheStarts_.assign(1, 0);
        const std::string& s = lineAt(i);
        const int n = int(s.size());
        int from = 0;
        while (n - from > width_) {
            const int limit = from + width_;
            int cut = limit;
            for (int p = limit; p > from; --p)
                if (s[std::size_t(p)] == ' ') {
                    cut = p + 1;
                    break;
                }
            cacheStarts_.push_back(cut);
            from = cut;
        }
        return cacheStarts_;
    }
    int segCount(int i) const { return int(starts(i).size()); }
    int segStart(VPos v) const { return starts(v.line)[std::size_t(v.seg)]; }
    // Last cursor column on a row: before the next piece, or the line end.
    int segLastCol(VPos v) const {
        const auto& st = starts(v.line);
        if (v.seg + 1 < int(st.size())) return st[std::size_t(v.seg) + 1] - 1;
        return len(v.line);
    }

    bool next(VPos& v) const {
        if (v.seg + 1 < segCount(v.line)) {
            ++v.seg;
            return true;
        }
        if (v.line + 1 < nLines()) {
            v = {v.line + 1, 0};
            return true;
        }
        return false;
    }
    bool prev(VPos& v) const {
        if (v.seg > 0) {
            --v.seg;
            return true;
        }
        if (v.line > 0) {
            v.line -= 1;
            v.seg = segCount(v.line) - 1;
            return true;
        }
        return false;
    }

    VPos cursorRow() const {
        const auto& st = starts(line_);
        const auto it = std::upper_bound(st.begin(), st.end(), col_);
        return {line_, int(it - st.begin()) - 1};
    }
    int cursorX() const { return col_ - segStart(cursorRow()); }

    void placeOn(VPos v, int x) {
        line_ = v.line;
        const int s = segStart(v);
        col_ = std::clamp(s + x, s, segLastCol(v));
    }

    void ensureVisible() {
        // Edits may have shortened the text under the first row shown.
        topRow_.line = std::clamp(topRow_.line, 0, nLines() - 1);
        topRow_.seg = std::clamp(topRow_.seg, 0, segCount(topRow_.line) - 1);
        const VPos cv = cursorRow();
        if (cv < topRow_) {
            topRow_ = cv;
            return;
        }
        bool shown = false;
        if (cv.line - topRow_.line < rows_) {
            VPos v = topRow_;
            for (int r = 0; r < rows_; ++r) {
                if (v == cv) {
                    shown = true;
                    break;
                }
                if (!next(v)) break;
            }
        }
        if (shown) return;
        topRow_ = cv;
        for (int r = 1; r < rows_; ++r)
            if (!prev(topRow_)) break;
    }

    void render() const {
        Console& c = con();
        const std::uint8_t attr = c.standardAttr();
        const VPos cv = cursorRow();
        int cursorLine = 0;
        VPos v = topRow_;
        bool more = true;
        for (int r = 0; r < rows_; ++r) {
            std::string text;
            if (more) {
                const int s = segStart(v);
                const int e = segLastCol(v) + (v.seg + 1 < segCount(v.line) ? 1 : 0);
                text = lineAt(v.line).substr(std::size_t(s), std::size_t(std::min(e - s, width_)));
                if (v == cv) cursorLine = r;
                more = next(v);
            }
            for (char& ch : text)
                if (ch == '\t') ch = ' ';
            text.resize(std::size_t(width_), ' ');
            c.sayAttr(top_ + r, left_, text, attr);
        }
        c.setCursor(top_ + cursorLine, left_ + std::min(cursorX(), width_ - 1));
    }

    void moveRows(int count) {
        const int x = want_ >= 0 ? want_ : cursorX();
        VPos v = cursorRow();
        for (int i = 0; i < std::abs(count); ++i)
            if (!(count < 0 ? prev(v) : next(v))) break;
        placeOn(v, x);
        want_ = x;
    }

    // The window moves a page but stops when the last row of the text
    // reaches its bottom row; the cursor moves a page.
    void page(int dir) {
        if (dir < 0) {
            for (int i = 0; i < rows_; ++i)
                if (!prev(topRow_)) break;
        } else {
            VPos bottom = topRow_;
            for (int i = 1; i < rows_; ++i)
                if (!next(bottom)) break;
            for (int i = 0; i < rows_; ++i) {
                if (!next(bottom)) break;
                next(topRow_);
            }
        }
        moveRows(dir * rows_);
    }

    static bool wordChar(char ch) { return ch != ' ' && ch != '\t'; }

    void wordLeft() {
        if (col_ == 0) {
            if (line_ > 0) col_ = len(--line_);
            return;
        }
        const std::string& s = lineAt(line_);
        int p = col_;
        while (p > 0 && !wordChar(s[std::size_t(p - 1)])) --p;
        while (p > 0 && wordChar(s[std::size_t(p - 1)])) --p;
        col_ = p;
    }
    void wordRight() {
        const std::string& s = lineAt(line_);
        if (col_ >= len(line_)) {
            if (line_ + 1 < nLines()) {
                ++line_;
                col_ = 0;
            }
            return;
        }
        int p = col_;
        while (p < len(line_) && wordChar(s[std::size_t(p)])) ++p;
        while (p < len(line_) && !wordChar(s[std::size_t(p)])) ++p;
        col_ = p;
    }

    void typeChar(char ch) {
        std::string& s = lineAt(line_);
        if (!insert_ && col_ < int(s.size())) s[std::size_t(col_)] = ch;
        else s.insert(std::size_t(col_), 1, ch);
        ++col_;
        touch();
    }

    void handle(int k) {
        const bool vertical = k == key::Up || k == key::Down || k == key::PgUp || k == key::PgDn;
        if (!vertical) want_ = -1;
        switch (k) {
            case key::Up: moveRows(-1); return;
            case key::Down: moveRows(1); return;
            case key::PgUp: page(-1); return;
            case key::PgDn: page(1); return;
            case key::Left:
                if (col_ > 0) --col_;
                else if (line_ > 0) col_ = len(--line_);
                return;
            case key::Right:
                if (col_ < len(line_)) ++col_;
                else if (line_ + 1 < nLines()) {
                    ++line_;
                    col_ = 0;
                }
                return;
            case key::Home: col_ = segStart(cursorRow()); return;
            case key::End: col_ = segLastCol(cursorRow()); return;
            case key::CtrlHome:
                line_ = col_ = 0;
                return;
            case key::CtrlLeft: wordLeft(); return;
            case key::CtrlRight: wordRight(); return;
            case key::Ins: insert_ = !insert_; return;
            default: break;
        }
        if (!allowEdit_) {
            if (k == key::Enter && line_ + 1 < nLines()) {
                ++line_;
                col_ = 0;
            }
            return;
        }
        switch (k) {
            case key::Enter: {
                std::string& s = lineAt(line_);
                std::string rest = s.substr(std::size_t(col_));
                s.erase(std::size_t(col_));
                lines_.insert(lines_.begin() + line_ + 1, std::move(rest));
                ++line_;
                col_ = 0;
                touch();
                return;
            }
            case key::Backspace:
                if (col_ > 0) {
                    lineAt(line_).erase(std::size_t(--col_), 1);
                    touch();
                } else if (line_ > 0) {
                    col_ = len(line_ - 1);
                    lineAt(line_ - 1) += lineAt(line_);
                    lines_.erase(lines_.begin() + line_);
                    --line_;
                    touch();
                }
                return;
            case key::Del:
                if (col_ < len(line_)) {
                    lineAt(line_).erase(std::size_t(col_), 1);
                    touch();
                } else if (line_ + 1 < nLines()) {
                    lineAt(line_) += lineAt(line_ + 1);
                    lines_.erase(lines_.begin() + line_ + 1);
                    touch();
                }
                return;
            case key::CtrlY:
                if (nLines() == 1) lineAt(0).clear();
                else lines_.erase(lines_.begin() + line_);
                line_ = std::min(line_, nLines() - 1);
                col_ = 0;
                touch();
                return;
            case key::Tab: {
                const int n = kTabStop - col_ % kTabStop;
                for (int i = 0; i < n; ++i) typeChar(' ');
                return;
            }
            default:
                if (k >= 32 && k <= 255) typeChar(char(k));
                return;
        }
    }
};

}  // namespace

EditResult editText(int top, int left, int bottom, int right, const std::string& text,
                    bool allowEdit) {
    Editor ed(top, left, bottom, right, text, allowEdit);
    return ed.run();
}

}  // namespace dk
