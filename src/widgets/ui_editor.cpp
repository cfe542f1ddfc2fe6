// Text editor in a rectangle with word wrap.
//
// The text is held as one string of characters per hard line, with the
// line's own end beside it. A tab is followed by filler cells up to the next
// tab stop, so that every cell of a line is one screen column; fillers are
// never stored back. Wrapping is worked out only for the lines being shown
// or walked over, so a keystroke costs the same on a large file as on a
// small one.
#include <algorithm>
#include <array>

#include "core/cp437.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {

constexpr int kTabKeyStop = 4;   // the Tab key types blanks up to a multiple of this
constexpr int kFileTabStop = 8;  // tabs held in the text show up to a multiple of this

using Line = std::u32string;

// Cells that are not characters of the text.
constexpr char32_t kFiller = 0x200000;   // the rest of a tab's width
constexpr char32_t kRawByte = 0x110000;  // + a byte that is not part of valid UTF-8
constexpr std::uint8_t kNoGlyph = 0xFE;  // ■ for a character code page 437 cannot show

bool isFiller(char32_t c) { return c == kFiller; }
bool blankLike(char32_t c) { return c == U' ' || c == U'\t' || c == kFiller; }

// ---- bytes <-> characters ----------------------------------------------

// One character at text[at]: its value and length. A byte that does not
// start a whole UTF-8 character is kept as a raw byte.
char32_t decodeOne(const std::string& text, std::size_t at, TextEncoding enc, std::size_t& used) {
    const auto b = static_cast<unsigned char>(text[at]);
    used = 1;
    if (enc == TextEncoding::Cp437 || b < 0x80) return b;
    char32_t c;
    const std::size_t len = decodeUtf8At(text, at, c);
    if (len == 0) return kRawByte + b;
    used = len;
    return c;
}

void encodeOne(std::string& out, char32_t c, TextEncoding enc) {
    if (c >= kRawByte && c < kRawByte + 256) {
        out.push_back(char(c - kRawByte));
    } else if (enc == TextEncoding::Cp437) {
        out.push_back(char(c));
    } else {
        appendUtf8(out, c);
    }
}

// The code page 437 cell that shows a character.
std::uint8_t glyphOf(char32_t c, TextEncoding enc) {
    if (blankLike(c)) return ' ';
    if (c >= kRawByte) return kNoGlyph;
    if (enc == TextEncoding::Cp437 || c < 0x80) return std::uint8_t(c);
    const int b = unicodeToCp437(c);
    return b >= 0x80 ? std::uint8_t(b) : kNoGlyph;
}

// A key typed as a code page 437 byte, as a character of the text.
char32_t typed(int k, TextEncoding enc) {
    if (enc == TextEncoding::Cp437 || k < 0x80) return char32_t(k);
    return k == 255 ? U'\u00A0' : cp437ToUnicode(std::uint8_t(k));
}

// ---- tabs ----------------------------------------------------------------

// Number of characters (fillers not counted) before cell i.
int logicalAt(const Line& l, int i) {
    int n = 0;
    for (int p = 0; p < i && p < int(l.size()); ++p)
        if (!isFiller(l[std::size_t(p)])) ++n;
    return n;
}

// The cell of the n-th character (or the line's end).
int cellOf(const Line& l, int n) {
    for (int p = 0; p < int(l.size()); ++p) {
        if (isFiller(l[std::size_t(p)])) continue;
        if (n-- == 0) return p;
    }
    return int(l.size());
}

// Lays the fillers out again after an edit.
void retab(Line& l) {
    Line out;
    out.reserve(l.size());
    for (char32_t c : l) {
        if (isFiller(c)) continue;
        out.push_back(c);
        if (c == U'\t')
            while (out.size() % kFileTabStop != 0) out.push_back(kFiller);
    }
    l = std::move(out);
}

// One screen row of the text: a hard line and one of its wrapped pieces.
struct VPos {
    int line = 0;
    int seg = 0;
    friend auto operator<=>(const VPos&, const VPos&) = default;
};

class Editor {
public:
    Editor(int top, int left, int bottom, int right, const std::string& text, bool allowEdit,
           TextEncoding enc)
        : top_(top), left_(left), rows_(std::max(1, bottom - top + 1)),
          width_(std::max(1, right - left + 1)), original_(text), allowEdit_(allowEdit), enc_(enc) {
        split(text);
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
    TextEncoding enc_;
    std::vector<Line> lines_;
    std::vector<std::string> ends_;  // each line's own end; "" after the last
    std::string newEnd_ = "\n";      // the end a new line gets
    bool modified_ = false;
    bool insert_ = true;
    int line_ = 0, col_ = 0;  // cursor in the text (a cell, never a filler)
    int want_ = -1;           // screen column kept while moving up and down
    VPos topRow_;             // first row shown

    // Wrap cache of the line last asked for.
    mutable int cacheLine_ = -1;
    mutable long cacheGen_ = -1;
    mutable std::vector<int> cacheStarts_;
    long gen_ = 0;

    // Lines end at CR LF, LF or a lone CR; each keeps its own.
    void split(const std::string& text) {
        std::array<int, 3> counts{};  // CR LF, LF, CR
        Line cur;
        for (std::size_t i = 0; i < text.size();) {
            const char ch = text[i];
            if (ch == '\r' || ch == '\n') {
                const bool crlf = ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
                const std::string end = crlf ? "\r\n" : std::string(1, ch);
                ++counts[crlf ? 0 : ch == '\n' ? 1 : 2];
                pushLine(cur, end);
                i += end.size();
                continue;
            }
            std::size_t used = 1;
            cur.push_back(decodeOne(text, i, enc_, used));
            i += used;
        }
        pushLine(cur, "");
        const int most = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
        if (counts[std::size_t(most)] > 0) newEnd_ = most == 0 ? "\r\n" : most == 1 ? "\n" : "\r";
    }
    void pushLine(Line& l, std::string end) {
        retab(l);
        lines_.push_back(std::move(l));
        ends_.push_back(std::move(end));
        l.clear();
    }

    int nLines() const { return int(lines_.size()); }
    const Line& lineAt(int i) const { return lines_[std::size_t(i)]; }
    Line& lineAt(int i) { return lines_[std::size_t(i)]; }
    int len(int i) const { return int(lineAt(i).size()); }
    bool fillerAt(int line, int col) const { return col < len(line) && isFiller(lineAt(line)[std::size_t(col)]); }
    void touch() {
        modified_ = true;
        ++gen_;
    }
    // After a change of the current line: fillers laid out again, the
    // cursor kept on the same character.
    void changed(int logicalCursor) {
        retab(lineAt(line_));
        col_ = cellOf(lineAt(line_), logicalCursor);
        touch();
    }

    std::string joined() const {
        std::string out;
        out.reserve(original_.size() + 64);
        for (int i = 0; i < nLines(); ++i) {
            for (char32_t c : lineAt(i))
                if (!isFiller(c)) encodeOne(out, c, enc_);
            out += ends_[std::size_t(i)];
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
        const Line& s = lineAt(i);
        const int n = int(s.size());
        int from = 0;
        while (n - from > width_) {
            const int limit = from + width_;
            int cut = limit;
            for (int p = limit; p > from; --p)
                if (blankLike(s[std::size_t(p)])) {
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

    // The cursor rests on a character or a line's end, never inside a tab.
    void offFiller() {
        while (col_ > 0 && fillerAt(line_, col_)) --col_;
    }

    void placeOn(VPos v, int x) {
        line_ = v.line;
        const int s = segStart(v);
        col_ = std::clamp(s + x, s, segLastCol(v));
        offFiller();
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
                const int n = std::min(e - s, width_);
                const Line& l = lineAt(v.line);
                for (int p = s; p < s + n; ++p) text.push_back(char(glyphOf(l[std::size_t(p)], enc_)));
                if (v == cv) cursorLine = r;
                more = next(v);
            }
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

    void wordLeft() {
        if (col_ == 0) {
            if (line_ > 0) col_ = len(--line_);
            return;
        }
        const Line& s = lineAt(line_);
        int p = col_;
        while (p > 0 && blankLike(s[std::size_t(p - 1)])) --p;
        while (p > 0 && !blankLike(s[std::size_t(p - 1)])) --p;
        col_ = p;
        offFiller();
    }
    void wordRight() {
        const Line& s = lineAt(line_);
        if (col_ >= len(line_)) {
            if (line_ + 1 < nLines()) {
                ++line_;
                col_ = 0;
            }
            return;
        }
        int p = col_;
        while (p < len(line_) && !blankLike(s[std::size_t(p)])) ++p;
        while (p < len(line_) && blankLike(s[std::size_t(p)])) ++p;
        col_ = p;
        offFiller();
    }

    void left() {
        if (col_ > 0) {
            --col_;
            offFiller();
        } else if (line_ > 0) {
            col_ = len(--line_);
        }
    }
    void right() {
        if (col_ < len(line_)) {
            ++col_;
            while (fillerAt(line_, col_)) ++col_;
        } else if (line_ + 1 < nLines()) {
            ++line_;
            col_ = 0;
        }
    }

    bool moveKey(int k) {
        switch (k) {
            case key::Up: moveRows(-1); return true;
            case key::Down: moveRows(1); return true;
            case key::PgUp: page(-1); return true;
            case key::PgDn: page(1); return true;
            case key::Left: left(); return true;
            case key::Right: right(); return true;
            case key::Home: col_ = segStart(cursorRow()); offFiller(); return true;
            case key::End: col_ = segLastCol(cursorRow()); offFiller(); return true;
            case key::CtrlHome: line_ = col_ = 0; return true;
            case key::CtrlLeft: wordLeft(); return true;
            case key::CtrlRight: wordRight(); return true;
            case key::Ins: insert_ = !insert_; return true;
            default: return false;
        }
    }

    // The character at the cursor with the fillers that belong to it.
    int charCells(int col) const {
        int end = col + 1;
        while (fillerAt(line_, end)) ++end;
        return end - col;
    }

    void typeChar(char32_t ch) {
        Line& s = lineAt(line_);
        const int at = logicalAt(s, col_);
        if (!insert_ && col_ < int(s.size())) s.replace(std::size_t(col_), std::size_t(charCells(col_)), 1, ch);
        else s.insert(std::size_t(col_), 1, ch);
        changed(at + 1);
    }

    void splitLine() {
        Line& s = lineAt(line_);
        Line rest = s.substr(std::size_t(col_));
        s.erase(std::size_t(col_));
        retab(rest);
        lines_.insert(lines_.begin() + line_ + 1, std::move(rest));
        // The line keeps its end on its second half; the first half gets a new one.
        ends_.insert(ends_.begin() + line_, newEnd_);
        ++line_;
        col_ = 0;
        touch();
    }

    // Line i and the next become one, with the next line's end.
    void joinWithNext(int i) {
        lineAt(i) += lineAt(i + 1);
        lines_.erase(lines_.begin() + i + 1);
        ends_.erase(ends_.begin() + i);
    }

    void backspace() {
        if (col_ > 0) {
            Line& s = lineAt(line_);
            int from = col_ - 1;
            while (from > 0 && isFiller(s[std::size_t(from)])) --from;
            const int at = logicalAt(s, from);
            s.erase(std::size_t(from), std::size_t(col_ - from));
            changed(at);
        } else if (line_ > 0) {
            const int at = logicalAt(lineAt(line_ - 1), len(line_ - 1));
            joinWithNext(--line_);
            changed(at);
        }
    }

    void del() {
        if (col_ < len(line_)) {
            const int at = logicalAt(lineAt(line_), col_);
            lineAt(line_).erase(std::size_t(col_), std::size_t(charCells(col_)));
            changed(at);
        } else if (line_ + 1 < nLines()) {
            const int at = logicalAt(lineAt(line_), col_);
            joinWithNext(line_);
            changed(at);
        }
    }

    void deleteLine() {
        if (nLines() == 1) {
            lineAt(0).clear();
        } else {
            const bool last = line_ + 1 == nLines();
            lines_.erase(lines_.begin() + line_);
            ends_.erase(ends_.begin() + line_);
            if (last) ends_.back().clear();  // the line before is the last one now
        }
        line_ = std::min(line_, nLines() - 1);
        col_ = 0;
        touch();
    }

    void handle(int k) {
        const bool vertical = k == key::Up || k == key::Down || k == key::PgUp || k == key::PgDn;
        if (!vertical) want_ = -1;
        if (moveKey(k)) return;
        if (!allowEdit_) {
            if (k == key::Enter && line_ + 1 < nLines()) {
                ++line_;
                col_ = 0;
            }
            return;
        }
        switch (k) {
            case key::Enter: splitLine(); return;
            case key::Backspace: backspace(); return;
            case key::Del: del(); return;
            case key::CtrlY: deleteLine(); return;
            case key::Tab: {
                const int n = kTabKeyStop - col_ % kTabKeyStop;
                for (int i = 0; i < n; ++i) typeChar(U' ');
                return;
            }
            default:
                if (k >= 32 && k <= 255) typeChar(typed(k, enc_));
                return;
        }
    }
};

}  // namespace

EditResult editText(int top, int left, int bottom, int right, const std::string& text,
                    bool allowEdit, TextEncoding enc) {
    Editor ed(top, left, bottom, right, text, allowEdit, enc);
    return ed.run();
}

}  // namespace dk
