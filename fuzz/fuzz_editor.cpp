// The text editor on the headless console: a fuzzed text in a fuzzed
// rectangle, fuzzed keys, then Ctrl-W or Esc. Esc and a read-only edit give
// the text back byte for byte; a saved text holds only bytes that were there
// or were typed (raised by Caps Lock when its key came), its lines keep
// their own ends; nothing is drawn outside the rectangle and the cursor
// stays in it.
#include <algorithm>
#include <bitset>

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

// Every byte of the result came with the text, was typed, or is a blank or
// line end the editor adds.
void checkBytes(const std::string& text, const std::vector<int>& keys, const std::string& result) {
    std::bitset<256> known;
    for (char c : text) known.set(std::uint8_t(c));
    const bool caps = std::find(keys.begin(), keys.end(), key::CapsLock) != keys.end();
    for (int k : keys)
        if (printable(k)) {
            known.set(std::size_t(k));
            if (caps) known.set(cp437Upper(std::uint8_t(k)));
        }
    known.set(' ');
    known.set('\n');  // the end of a new line in a text that had none
    for (char c : result) FUZZ_CHECK(known.test(std::uint8_t(c)));
}

void run(FuzzedDataProvider& in) {
    HeadlessSession session;
    fuzz::bindCoveringHotKeys();
    const Rect rect = rectFrom(in);
    const bool allowEdit = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    const bool save = in.ConsumeBool();
    const std::string text = in.ConsumeRandomLengthString(4096);
    // The keys the editor sees end at the first Ctrl-W or Esc; a hot key's
    // routine takes the key after it.
    const std::vector<int> fuzzed = fuzz::keysFrom(in);
    std::vector<int> script, keys;
    for (std::size_t i = 0; i < fuzzed.size(); ++i) {
        const int k = fuzzed[i];
        script.push_back(k);
        if (con().isHotKey(k)) {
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
    const EditResult r = editText(rect.top, rect.left, rect.bottom, rect.right, text, allowEdit);

    FUZZ_CHECK(r.saved == (keys.back() == key::CtrlW));
    if (!r.saved || !allowEdit) FUZZ_CHECK(r.text == text);
    checkBytes(text, keys, r.text);
    // Only characters typed at the start in insert mode: they lead the text,
    // which is otherwise as it came, line ends and all.
    if (allowEdit && r.saved && std::all_of(keys.begin(), keys.end() - 1, printable)) {
        std::string typed;
        for (auto k = keys.begin(); k != keys.end() - 1; ++k) typed += char(*k);
        FUZZ_CHECK(r.text == typed + text);
    }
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
