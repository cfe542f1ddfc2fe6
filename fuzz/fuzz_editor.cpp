// The text editor on the headless console: a fuzzed text, code page 437 or
// UTF-8, in a fuzzed rectangle, fuzzed keys, then Ctrl-W or Esc. Esc and a
// read-only edit give the text back byte for byte; a saved text holds only
// bytes that were there or were typed, and only kinds of line end the text
// had (or LF); nothing is drawn outside the rectangle and the cursor stays in it.
#include <algorithm>
#include <bitset>
#include <set>

#include "core/cp437.h"
#include "fuzz/fuzz_keys.h"
#include "fuzz/fuzz_support.h"
#include "widgets/ui.h"

namespace dk {
namespace {

struct Rect {
    int top, left, bottom, right;
    bool holds(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

Rect rectFrom(FuzzedDataProvider& in) {
    Rect r{};
    r.top = in.ConsumeIntegralInRange<int>(0, kRows - 1);
    r.bottom = in.ConsumeIntegralInRange<int>(r.top, kRows - 1);
    r.left = in.ConsumeIntegralInRange<int>(0, kCols - 1);
    r.right = in.ConsumeIntegralInRange<int>(r.left, kCols - 1);
    return r;
}

bool printable(int k) { return k >= 32 && k <= 255; }

// Typed characters as the text holds them: ASCII as it is, the rest of code
// page 437 in UTF-8 when the text is UTF-8.
std::string typedBytes(const std::vector<int>& keys, TextEncoding enc) {
    std::string out;
    for (int k : keys) {
        if (!printable(k)) continue;
        if (enc == TextEncoding::Cp437 || k < 0x80) out += char(k);
        else if (k == 255) out += "\xC2\xA0";  // the no-break space (its glyph is a blank)
        else out += cp437ToUtf8(std::string(1, char(k)));
    }
    return out;
}

// Every byte of the result came with the text, was typed (raised when Caps
// Lock is on), or is a blank or line end the editor adds.
void checkBytes(const std::string& text, const std::vector<int>& keys, TextEncoding enc,
                const std::string& result) {
    std::vector<int> raised;
    for (int k : keys)
        if (printable(k)) raised.push_back(cp437Upper(std::uint8_t(k)));
    std::bitset<256> known;
    for (char c : text + typedBytes(keys, enc) + typedBytes(raised, enc) + " \r\n") known.set(std::uint8_t(c));
    for (char c : result) FUZZ_CHECK(known.test(std::uint8_t(c)));
}

// The kinds of line end a text holds, read as the editor reads them.
std::set<std::string> lineEnds(const std::string& t) {
    std::set<std::string> kinds;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') kinds.insert("\r\n"), ++i;
        else if (t[i] == '\r' || t[i] == '\n') kinds.insert(std::string(1, t[i]));
    }
    return kinds;
}

// Each line keeps its own end and a new one gets one the text already has
// (LF in a text without any), so no other kind of end appears. A line ended
// by a lone CR before an empty line ended by LF is written as CR LF: the
// bytes cannot tell them apart (reported, left as it is).
void checkLineEnds(const std::string& text, const std::string& result) {
    std::set<std::string> allowed = lineEnds(text);
    allowed.insert("\n");
    if (allowed.count("\r")) allowed.insert("\r\n");
    for (const std::string& k : lineEnds(result)) FUZZ_CHECK(allowed.count(k) == 1);
}

void run(FuzzedDataProvider& in) {
    HeadlessSession session;
    fuzz::bindCoveringHotKeys();
    const Rect rect = rectFrom(in);
    const bool allowEdit = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    const bool save = in.ConsumeBool();
    const TextEncoding enc = in.ConsumeBool() ? TextEncoding::Utf8 : TextEncoding::Cp437;
    const std::string text = in.ConsumeRandomLengthString(4096);
    // The keys the editor sees end at the first Ctrl-W or Esc. The console
    // takes Caps Lock itself, and a hot key's routine the key after it.
    const std::vector<int> fuzzed = fuzz::keysFrom(in);
    std::vector<int> script, keys;
    for (std::size_t i = 0; i < fuzzed.size(); ++i) {
        const int k = fuzzed[i];
        script.push_back(k);
        if (k == key::CapsLock) continue;
        if (con().isHotKey(k)) {
            while (i + 1 < fuzzed.size() && fuzzed[i + 1] == key::CapsLock) script.push_back(fuzzed[++i]);
            script.push_back(i + 1 < fuzzed.size() ? fuzzed[++i] : ' ');
            continue;
        }
        keys.push_back(k);
        if (k == key::CtrlW || k == key::Esc) break;
    }
    if (keys.empty() || (keys.back() != key::CtrlW && keys.back() != key::Esc)) {
        keys.push_back(save ? key::CtrlW : key::Esc);
        script.push_back(keys.back());
    }
    fuzz::queue(session.be(), script);

    const ScreenImage before = con().image();
    const EditResult r = editText(rect.top, rect.left, rect.bottom, rect.right, text, allowEdit, enc);

    FUZZ_CHECK(r.saved == (keys.back() == key::CtrlW));
    if (!r.saved || !allowEdit) FUZZ_CHECK(r.text == text);
    const std::string typed = typedBytes(keys, enc);
    checkBytes(text, keys, enc, r.text);
    checkLineEnds(text, r.text);
    // Only characters typed at the start in insert mode: they lead the text.
    if (allowEdit && r.saved && std::all_of(script.begin(), script.end() - 1, printable))
        FUZZ_CHECK(r.text == typed + text);
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col)
            if (!rect.holds(row, col)) {
                const std::size_t at = std::size_t(row * kRowBytes + col * 2);
                FUZZ_CHECK(con().image()[at] == before[at] && con().image()[at + 1] == before[at + 1]);
            }
    FUZZ_CHECK(rect.holds(session.be().shownRow, session.be().shownCol));
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    dk::run(in);
    return 0;
}
