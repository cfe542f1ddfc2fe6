// Field input on the headless console with fuzzed keys over a fuzzed set of
// fields (the pictures the screens use, at edge columns, with validity and
// pre-conditions). Whatever is typed: each variable holds a value its
// picture allows, nothing outside the fields is drawn, and the read ends
// with every field in the standard colour.
#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "core/cp437.h"
#include "fuzz/fuzz_keys.h"
#include "fuzz/fuzz_support.h"
#include "widgets/ui.h"

namespace dk {
namespace {

enum class Kind { Text, Number, Date };

struct Spec {
    Kind kind = Kind::Text;
    int row = 0, col = 0;
    std::string picture;
    int width = 0;      // text: the width asked for (0: the variable's)
    bool valid = false; // a validity condition
    bool skipped = false; // a pre-condition that is false
    std::string text;
    Money money = 0;
    Date date;
};

// Pictures of one kind of position, so every position of the variable can
// be checked against it.
const char* const kTextPictures[] = {"", "!", "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "#####", "AAAA", "NNNNNNNN"};
const char* const kNumberPictures[] = {"$##,###,###.##", "#", "###", "$###,###,###.##", "##.#", "9999"};
const int kFieldCols[] = {0, 17, 62, 75, 79};

Spec specFrom(FuzzedDataProvider& in, int row) {
    Spec s;
    s.kind = Kind(in.ConsumeIntegralInRange<int>(0, 2));
    s.row = row;
    s.col = in.PickValueInArray(kFieldCols);
    s.valid = in.ConsumeBool();
    s.skipped = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    switch (s.kind) {
    case Kind::Text:
        s.picture = in.PickValueInArray(kTextPictures);
        // A per-position picture narrower than the field would mix kinds of
        // position, which no screen does (Ins and Del shift text across them).
        s.width = s.picture.size() > 1 ? 0 : in.PickValueInArray({0, 1, 5, 30, 60});
        s.text = std::string(std::size_t(in.PickValueInArray({1, 8, 20})), ' ');
        break;
    case Kind::Number:
        s.picture = in.PickValueInArray(kNumberPictures);
        s.money = 0;
        break;
    case Kind::Date: s.date = in.ConsumeBool() ? Date() : Date::fromYmd(1994, 6, 10); break;
    }
    return s;
}

// What the picture lets the text hold at each position (letters and
// capitals of code page 437, accented ones included).
bool allowedText(const std::string& picture, std::size_t pos, char c) {
    const char p = picture == "!" ? '!' : pos < picture.size() ? picture[pos] : 'X';
    const auto b = std::uint8_t(c);
    const bool letter = cp437IsLetter(b);
    const bool digit = c >= '0' && c <= '9';
    switch (p) {
    case '!': return cp437Upper(b) == b;
    case '#':
    case '9': return digit || c == ' ' || c == '-' || c == '+';
    case 'A': return letter || c == ' ';
    case 'N': return letter || digit || c == ' ';
    default: return true;
    }
}

int textWidth(const Spec& s) {
    if (s.width > 0) return s.width;
    if (!s.picture.empty() && s.picture != "!") return int(s.picture.size());
    return int(s.text.size());
}

int shownWidth(const Spec& s) {
    switch (s.kind) {
    case Kind::Text: return textWidth(s);
    case Kind::Number: return int(s.picture.size());
    case Kind::Date: return 10;
    }
    return 0;
}

// The largest amount in cents the number picture shows.
Money largest(const std::string& picture) {
    const std::size_t dot = picture.find('.');
    Money whole = 0, cents = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const bool slot = picture[i] == '#' || picture[i] == '9';
        if (!slot) continue;
        if (dot == std::string::npos || i < dot) whole = whole * 10 + 9;
        else if (cents < 10) cents = cents * 10 + 9;
    }
    if (dot != std::string::npos && cents < 10) cents *= 10;
    return whole * 100 + cents;
}

void checkValue(const Spec& s, std::size_t startSize, bool ended) {
    switch (s.kind) {
    case Kind::Text:
        // Unchanged as it came, or as wide as the field once written.
        FUZZ_CHECK(s.text.size() == startSize || s.text.size() == std::max(startSize, std::size_t(textWidth(s))));
        for (std::size_t i = 0; i < s.text.size() && i < std::size_t(textWidth(s)); ++i)
            FUZZ_CHECK(allowedText(s.picture, i, s.text[i]));
        break;
    case Kind::Number:
        FUZZ_CHECK(s.money <= largest(s.picture) && -s.money <= largest(s.picture));
        FUZZ_CHECK(moneyPicture(s.money, s.picture).find('*') == std::string::npos);
        // A refused value is stored while the cursor stays on it; a read
        // that ended has left every field valid.
        if (s.valid && ended) FUZZ_CHECK(s.money >= 0);
        break;
    case Kind::Date: FUZZ_CHECK(s.date.blank() || Date::parse(s.date.text()) == s.date); break;
    }
}

// The screen cells the fields cover.
std::vector<bool> fieldCells(const std::deque<Spec>& specs) {
    std::vector<bool> cells(std::size_t(kRows * kCols), false);
    for (const Spec& s : specs)
        for (int c = s.col; c < std::min(kCols, s.col + shownWidth(s)); ++c) cells[std::size_t(s.row * kCols + c)] = true;
    return cells;
}

void run(FuzzedDataProvider& in) {
    HeadlessSession session;
    fuzz::bindCoveringHotKeys();
    setConfirm(in.ConsumeBool());
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    std::deque<Spec> specs;  // the fields point into it: it must not move
    std::vector<std::size_t> startSizes;
    for (int i = 0; i < count; ++i) {
        specs.push_back(specFrom(in, 3 + 2 * i));
        startSizes.push_back(specs.back().text.size());
    }
    FieldInput f;
    for (Spec& s : specs) {
        FieldInput::Check when;
        if (s.skipped) when = [] { return false; };
        switch (s.kind) {
        case Kind::Text: f.text(s.row, s.col, s.text, s.picture, s.width, {}, when); break;
        case Kind::Number:
            f.number(s.row, s.col, s.money, s.picture, s.valid ? FieldInput::Check([&s] { return s.money >= 0; })
                                                                : FieldInput::Check(), when);
            break;
        case Kind::Date:
            f.date(s.row, s.col, s.date, s.valid ? FieldInput::Check([&s] { return !s.date.blank(); })
                                                 : FieldInput::Check(), when);
            break;
        }
    }
    const ScreenImage before = con().image();
    fuzz::queue(session.be(), fuzz::keysFrom(in));
    session.be().keys({key::PgDn});
    bool ended = true;
    try {
        f.read();
    } catch (const ScriptExhausted&) {
        ended = false;  // a validity condition held the cursor to the end
    }
    for (std::size_t i = 0; i < specs.size(); ++i) checkValue(specs[i], startSizes[i], ended);
    const std::vector<bool> inField = fieldCells(specs);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const std::size_t at = std::size_t(r * kRowBytes + c * 2);
            if (!inField[std::size_t(r * kCols + c)]) {
                FUZZ_CHECK(con().image()[at] == before[at]);
                FUZZ_CHECK(con().image()[at + 1] == before[at + 1]);
            } else if (ended) {
                FUZZ_CHECK(con().attrAt(r, c) == con().standardAttr());
            }
        }
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    dk::run(in);
    return 0;
}
