// Field input: text, money/number and date fields read in one pass.
#include <algorithm>

#include "core/cp437.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {

bool& confirmFlag() {
    static bool on = false;
    return on;
}

bool isDigit(int ch) { return ch >= '0' && ch <= '9'; }
bool isLetter(int ch) { return ch >= 0 && ch <= 255 && cp437IsLetter(std::uint8_t(ch)); }
int toUpper(int ch) { return ch >= 0 && ch <= 255 ? cp437Upper(std::uint8_t(ch)) : ch; }

// Number picture positions that hold a digit.
bool digitSlot(char p) { return p == '#' || p == '9'; }

}  // namespace

void setConfirm(bool on) { confirmFlag() = on; }
bool confirm() { return confirmFlag(); }

struct FieldInput::Field {
    enum class Kind { Text, Number, Date };
    Kind kind = Kind::Text;
    int row = 0, col = 0;
    std::string* text = nullptr;
    Money* money = nullptr;
    dk::Date* date = nullptr;
    // One template character per position: for text '!', '#', '9', 'A', 'N'
    // or 'X'; for numbers and dates the picture itself ('#' takes a digit).
    std::string tmpl;
    Check valid, when;

    int width() const { return int(tmpl.size()); }

    bool editable(int pos) const {
        if (pos < 0 || pos >= width()) return false;
        return kind == Kind::Text || digitSlot(tmpl[std::size_t(pos)]);
    }
    int firstPos() const { return nextPos(-1, 0); }
    int lastPos() const { return prevPos(width(), width() - 1); }
    // Next/previous editable position; `none` when there is none.
    int nextPos(int pos, int none) const {
        for (int p = pos + 1; p < width(); ++p)
            if (editable(p)) return p;
        return none;
    }
    int prevPos(int pos, int none) const {
        for (int p = pos - 1; p >= 0; --p)
            if (editable(p)) return p;
        return none;
    }

    // The variable's value as the field shows it.
    std::string display() const {
        switch (kind) {
            case Kind::Number: return moneyPicture(*money, tmpl);
            case Kind::Date: return date->text();
            case Kind::Text: break;
        }
        std::string s = padRight(*text, std::size_t(width()));
        for (std::size_t i = 0; i < s.size(); ++i)
            if (tmpl[i] == '!') s[i] = char(toUpper(static_cast<unsigned char>(s[i])));
        return s;
    }

    // What a typed character becomes at pos; -1 when it is refused there.
    int accept(int pos, int ch) const {
        const char t = tmpl[std::size_t(pos)];
        if (kind == Kind::Date) return (isDigit(ch) || ch == ' ') ? ch : -1;
        if (kind == Kind::Number)
            return (isDigit(ch) || ch == ' ' || ch == '-' || ch == '+') ? ch : -1;
        switch (t) {
            case '!': return toUpper(ch);
            case '#':
            case '9': return (isDigit(ch) || ch == ' ' || ch == '-' || ch == '+') ? ch : -1;
            case 'A': return isLetter(ch) ? ch : -1;
            case 'N': return (isLetter(ch) || isDigit(ch)) ? ch : -1;
            default: return ch;
        }
    }

    // A number buffer emptied for fresh typing: literals stay.
    std::string emptyNumber() const {
        std::string s(tmpl.size(), ' ');
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!digitSlot(tmpl[i])) s[i] = tmpl[i];
        return s;
    }

    // Value of a number buffer in cents; digits are read in order, blanks
    // skipped in the whole part and counted as zeros in the decimals.
    Money parseNumber(const std::string& buf) const {
        const std::size_t dot = tmpl.find('.');
        const std::size_t end = dot == std::string::npos ? tmpl.size() : dot;
        bool neg = false;
        Money whole = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (!digitSlot(tmpl[i])) continue;
            const char c = buf[i];
            if (c == '-') neg = true;
            else if (isDigit(c)) whole = whole * 10 + (c - '0');
        }
        Money frac = 0;
        int decimals = 0;
        if (dot != std::string::npos)
            for (std::size_t i = dot + 1; i < tmpl.size(); ++i) {
                if (!digitSlot(tmpl[i])) continue;
                const char c = buf[i];
                if (decimals < 2) frac = frac * 10 + (isDigit(c) ? c - '0' : 0);
                ++decimals;
            }
        for (int d = std::min(decimals, 2); d < 2; ++d) frac *= 10;
        const Money cents = whole * 100 + frac;
        return neg ? -cents : cents;
    }

    // '.' typed in a number: the whole part is set right-aligned as it will
    // show, and the cursor goes to the first decimal.
    int pointJump(std::string& buf) const {
        const std::size_t dot = tmpl.find('.');
        if (dot == std::string::npos) return -1;
        bool neg = false, any = false;
        Money whole = 0;
        for (std::size_t i = 0; i < dot; ++i) {
            if (!digitSlot(tmpl[i])) continue;
            if (buf[i] == '-') neg = true;
            if (isDigit(buf[i])) { whole = whole * 10 + (buf[i] - '0'); any = true; }
        }
        if (any && !(neg && whole == 0)) {
            const std::string shown = moneyPicture((neg ? -whole : whole) * 100, tmpl);
            std::copy(shown.begin(), shown.begin() + std::ptrdiff_t(dot), buf.begin());
        }
        return nextPos(int(dot), -1);
    }

    // Buffer as drawn while editing: number commas only after a digit.
    std::string render(const std::string& buf) const {
        if (kind != Kind::Number) return buf;
        std::string s = buf;
        bool digitSeen = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (isDigit(s[i])) digitSeen = true;
            if (tmpl[i] == ',') s[i] = digitSeen ? ',' : ' ';
            if (tmpl[i] == '.') digitSeen = false;
        }
        return s;
    }

    // Stores the buffer into the variable; false when the text is no value
    // of the field's kind (an impossible date).
    bool commit(const std::string& buf) {
        switch (kind) {
            case Kind::Number: *money = parseNumber(buf); return true;
            case Kind::Date: {
                const auto d = Date::parse(buf);
                if (!d) return false;
                *date = *d;
                return true;
            }
            case Kind::Text: break;
        }
        // A picture narrower than the variable leaves the rest blank.
        std::string v = buf;
        if (text->size() > v.size()) v.resize(text->size(), ' ');
        *text = v;
        return true;
    }

    void draw(std::uint8_t attr) const { con().sayAttr(row, col, display(), attr); }
};

namespace {

using Field = FieldInput::Field;

// How a key leaves the field: Enter and Down to the next one, Up to the one
// before, PgUp, PgDn and Ctrl-W out of the entry.
enum class Leave { Stay, Next, Prev, End };

Leave leaveOf(int k) {
    switch (k) {
        case key::Enter:
        case key::Down: return Leave::Next;
        case key::Up: return Leave::Prev;
        case key::PgUp:
        case key::PgDn:
        case key::CtrlW: return Leave::End;
        default: return Leave::Stay;
    }
}

// One field while it is edited: its text as typed and the cursor in it.
struct Editing {
    Field& f;
    std::string buf = f.display();
    int pos = f.firstPos();
    bool fresh = f.kind == Field::Kind::Number;  // the first typed key starts a new number
    bool changed = false;                        // buf differs from the variable
};

// Left, Right, Home and End; false for any other key.
bool moveCursor(Editing& e, int k) {
    const Field& f = e.f;
    switch (k) {
        case key::Left: e.pos = f.prevPos(e.pos, e.pos); break;
        case key::Right: e.pos = f.nextPos(e.pos, e.pos); break;
        case key::Home: e.pos = f.firstPos(); break;
        case key::End:
            if (f.kind == Field::Kind::Text)
                e.pos = std::min(int(trimRight(e.buf).size()), f.width() - 1);
            else
                e.pos = f.lastPos();
            break;
        default: return false;
    }
    e.fresh = false;
    return true;
}

// Backspace, Del and Ctrl-Y (blank from the cursor on); false for any other
// key. Text closes up; pictures with fixed positions blank the position.
bool eraseKey(Editing& e, int k) {
    const Field& f = e.f;
    const bool text = f.kind == Field::Kind::Text;
    switch (k) {
        case key::Backspace:
            if (text && e.pos > 0) {
                --e.pos;
                e.buf.erase(std::size_t(e.pos), 1);
                e.buf.push_back(' ');
                e.changed = true;
            } else if (!text) {
                const int p = f.prevPos(e.pos, -1);
                if (p >= 0) {
                    e.pos = p;
                    e.buf[std::size_t(p)] = ' ';
                    e.changed = true;
                }
            }
            break;
        case key::Del:
            if (e.pos < 0) break;
            if (text) {
                e.buf.erase(std::size_t(e.pos), 1);
                e.buf.push_back(' ');
            } else {
                e.buf[std::size_t(e.pos)] = ' ';
            }
            e.changed = true;
            break;
        case key::CtrlY:
            for (int p = std::max(e.pos, 0); p < f.width(); ++p)
                if (f.editable(p)) e.buf[std::size_t(p)] = ' ';
            e.changed = true;
            break;
        default: return false;
    }
    e.fresh = false;
    return true;
}

// A typed character the picture takes at the cursor; Next when it filled the
// field and confirm is off, so the entry moves on by itself.
Leave typeKey(Editing& e, int k, bool insert) {
    const Field& f = e.f;
    if (k < 32 || k > 255 || e.pos < 0) return Leave::Stay;
    const bool number = f.kind == Field::Kind::Number;
    const bool point = number && k == '.';
    if (!point && f.accept(e.pos, k) < 0) return Leave::Stay;
    if (number && e.fresh) {
        e.buf = f.emptyNumber();
        e.pos = f.firstPos();
    }
    e.fresh = false;
    e.changed = true;
    if (point) {
        const int p = f.pointJump(e.buf);
        if (p >= 0) e.pos = p;
        return Leave::Stay;
    }
    const int ch = f.accept(e.pos, k);
    if (insert && f.kind == Field::Kind::Text) {
        e.buf.insert(std::size_t(e.pos), 1, char(ch));
        e.buf.pop_back();
    } else {
        e.buf[std::size_t(e.pos)] = char(ch);
    }
    const int next = f.nextPos(e.pos, -1);
    if (next >= 0) {
        e.pos = next;
        return Leave::Stay;
    }
    return confirm() ? Leave::Stay : Leave::Next;  // typed full
}

// Keys into one field until a key leaves it with a value the field takes
// (a real date) and its condition allows.
Leave editField(Field& f, bool& insert) {
    Console& c = con();
    Editing e{f};
    for (;;) {
        c.sayAttr(f.row, f.col, f.render(e.buf), c.enhancedAttr());
        c.setCursor(f.row, f.col + std::max(e.pos, 0));
        const int k = c.waitKeyHot();
        Leave want = leaveOf(k);
        if (want == Leave::Stay) {
            if (k == key::Ins)
                insert = !insert;
            else if (k != key::Esc && !moveCursor(e, k) && !eraseKey(e, k))  // Esc does nothing here
                want = typeKey(e, k, insert);
        }
        if (want == Leave::Stay) continue;
        if (e.changed && !f.commit(e.buf)) continue;  // no such date: stay
        if (f.valid && !f.valid()) continue;
        return want;
    }
}

}  // namespace

FieldInput::FieldInput() = default;
FieldInput::~FieldInput() {
    for (Field* f : fields_) delete f;
}

std::size_t FieldInput::size() const { return fields_.size(); }

FieldInput& FieldInput::text(int row, int col, std::string& var, std::string picture, int width,
                             Check valid, Check when) {
    auto* f = new Field;
    f->kind = Field::Kind::Text;
    f->row = row;
    f->col = col;
    f->text = &var;
    f->valid = std::move(valid);
    f->when = std::move(when);
    const bool allCaps = picture == "!";
    const bool perPosition = !picture.empty() && !allCaps;
    int w = width > 0 ? width : perPosition ? int(picture.size()) : int(var.size());
    w = std::max(w, 1);
    f->tmpl.assign(std::size_t(w), allCaps ? '!' : 'X');
    if (perPosition)
        for (std::size_t i = 0; i < f->tmpl.size() && i < picture.size(); ++i) {
            const char p = picture[i];
            f->tmpl[i] = (p == '!' || p == '#' || p == '9' || p == 'A' || p == 'N') ? p : 'X';
        }
    fields_.push_back(f);
    return *this;
}

FieldInput& FieldInput::number(int row, int col, Money& var, std::string picture, Check valid,
                               Check when) {
    auto* f = new Field;
    f->kind = Field::Kind::Number;
    f->row = row;
    f->col = col;
    f->money = &var;
    f->tmpl = picture.empty() ? std::string(kMoneyPicture) : std::move(picture);
    f->valid = std::move(valid);
    f->when = std::move(when);
    fields_.push_back(f);
    return *this;
}

FieldInput& FieldInput::date(int row, int col, Date& var, Check valid, Check when) {
    auto* f = new Field;
    f->kind = Field::Kind::Date;
    f->row = row;
    f->col = col;
    f->date = &var;
    f->tmpl = "##/##/####";
    f->valid = std::move(valid);
    f->when = std::move(when);
    fields_.push_back(f);
    return *this;
}

void FieldInput::show() {
    for (const Field* f : fields_) f->draw(con().standardAttr());
}

void FieldInput::read() {
    const int n = int(fields_.size());
    show();
    auto enabled = [&](int i) { return !fields_[std::size_t(i)]->when || fields_[std::size_t(i)]->when(); };
    bool insert = false;  // Ins mode lasts from field to field
    int cur = 0;
    while (cur < n && !enabled(cur)) ++cur;
    while (cur < n) {
        Field& f = *fields_[std::size_t(cur)];
        const Leave leave = editField(f, insert);
        f.draw(con().standardAttr());
        if (leave == Leave::End) break;
        if (leave == Leave::Next) {
            ++cur;
            while (cur < n && !enabled(cur)) ++cur;
        } else {
            int p = cur - 1;
            while (p >= 0 && !enabled(p)) --p;
            if (p >= 0) cur = p;
        }
    }
    show();
}

}  // namespace dk
