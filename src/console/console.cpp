#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/cp437.h"
#include "core/keys.h"

namespace dk {

namespace {

constexpr std::uint8_t kBlank = ' ';

// Animation step: 200 microseconds, so a falling window at pause 100 takes a
// fraction of a second and pause 1 is instant.
constexpr int kStepMicros = 200;

// Serves a console that has no backend yet (tests that never opened a
// session): output goes nowhere, a timed wait times out at once and an
// untimed one fails instead of hanging.
class NullBackend : public Backend {
public:
    void present(const ScreenImage&, int, int, bool) override {}
    int readKey(int timeoutMs) override {
        if (timeoutMs < 0) throw NoMoreKeys("the console has no keyboard");
        return key::None;
    }
    void clearTypeahead() override {}
    void tone(int, int) override {}
    void pauseMs(int) override {}
    Date today() override { return {}; }
    int secondsOfDay() override { return 12 * 3600; }
    bool colourDisplay() override { return true; }
};

Backend& nullBackend() {
    static NullBackend be;
    return be;
}

// Standard pair with its foreground and background exchanged; intensity and
// blink stay. Used as the highlight when a setting names no enhanced pair.
std::uint8_t swapped(std::uint8_t a) {
    return std::uint8_t((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
}

}  // namespace

std::uint8_t colorToAttr(std::string_view pair) {
    int acc = 0, fg = 0;
    bool slash = false, blink = false, bright = false, inverse = false, underline = false;
    for (char raw : pair) {
        char c = char(std::toupper(static_cast<unsigned char>(raw)));
        switch (c) {
            case 'B': acc |= 1; break;
            case 'G': acc |= 2; break;
            case 'R': acc |= 4; break;
            case 'W': acc |= 7; break;
            case '*': blink = true; break;
            case '+': bright = true; break;
            case 'I': inverse = true; break;
            case 'U': underline = true; break;
            case '/':
                fg = acc;
                acc = 0;
                slash = true;
                break;
            default: break;  // N and anything else add nothing
        }
    }
    int attr = slash ? ((acc & 7) << 4) | (fg & 7) : (acc & 7);
    if (inverse) attr = 0x70;
    if (bright) attr |= 0x08;
    if (blink) attr |= 0x80;
    // OR, not add: an odd foreground (blue) must not carry into green.
    if (underline) attr |= 0x01;
    return std::uint8_t(attr);
}

Console& Console::instance() {
    static Console c;
    return c;
}

Console::Console() {
    color_ = "W/N,N/W";
    for (int i = 0; i < kScreenBytes; i += 2) {
        image_[i] = kBlank;
        image_[i + 1] = stdAttr_;
    }
}

void Console::setBackend(Backend* b) { backend_ = b; }

Backend& Console::backend() { return backend_ ? *backend_ : nullBackend(); }

std::uint8_t Console::charAt(int row, int col) const {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0;
    return image_[row * kRowBytes + col * 2];
}

std::uint8_t Console::attrAt(int row, int col) const {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0;
    return image_[row * kRowBytes + col * 2 + 1];
}

std::string Console::rowText(int row) const {
    std::string s;
    if (row < 0 || row >= kRows) return s;
    s.reserve(kCols);
    for (int c = 0; c < kCols; ++c) s.push_back(char(image_[row * kRowBytes + c * 2]));
    return s;
}

void Console::setColor(std::string_view setting) {
    if (setting.empty()) setting = "W/N,N/W";
    color_ = std::string(setting);
    auto comma = setting.find(',');
    std::string_view stdPair = setting.substr(0, comma);
    stdAttr_ = colorToAttr(stdPair);
    std::string_view enhPair;
    if (comma != std::string_view::npos) {
        enhPair = setting.substr(comma + 1);
        enhPair = enhPair.substr(0, enhPair.find(','));
    }
    enhAttr_ = enhPair.empty() ? swapped(stdAttr_) : colorToAttr(enhPair);
}

void Console::putCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
    std::uint8_t* p = &image_[row * kRowBytes + col * 2];
    p[0] = ch;
    p[1] = attr;
}

void Console::say(int row, int col, std::string_view text) { sayAttr(row, col, text, stdAttr_); }

void Console::sayAttr(int row, int col, std::string_view text, std::uint8_t attr) {
    if (row >= 0 && row < kRows) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            long c = long(col) + long(i);
            if (c >= kCols) break;
            if (c >= 0) putCell(row, int(c), std::uint8_t(text[i]), attr);
        }
    }
    setCursor(row, int(std::min<long>(long(col) + long(text.size()), kCols)));
}

void Console::qout(std::string_view text) {
    int r = curRow_ + 1;
    if (r >= kRows) {
        // Scroll everything up one row; the new bottom row is blank.
        std::memmove(image_.data(), image_.data() + kRowBytes, (kRows - 1) * kRowBytes);
        for (int c = 0; c < kCols; ++c) putCell(kRows - 1, c, kBlank, stdAttr_);
        r = kRows - 1;
    }
    if (r < 0) r = 0;
    say(r, 0, text);
}

void Console::qqout(std::string_view text) { say(curRow_, curCol_, text); }

void Console::clear() {
    clearRect(0, 0, kRows - 1, kCols - 1);
    setCursor(0, 0);
}

void Console::clearRect(int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, kCols - 1);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) putCell(r, c, kBlank, stdAttr_);
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame8) {
    if (bottom < top || right < left) return;
    auto ch = [&](std::size_t i) -> std::uint8_t {
        return i < frame8.size() ? std::uint8_t(frame8[i]) : kBlank;
    };
    const std::uint8_t a = stdAttr_;
    if (top == bottom) {
        for (int c = left; c <= right; ++c) putCell(top, c, ch(1), a);
        return;
    }
    if (left == right) {
        for (int r = top; r <= bottom; ++r) putCell(r, left, ch(3), a);
        return;
    }
    putCell(top, left, ch(0), a);
    for (int c = left + 1; c < right; ++c) putCell(top, c, ch(1), a);
    putCell(top, right, ch(2), a);
    for (int r = top + 1; r < bottom; ++r) putCell(r, right, ch(3), a);
    putCell(bottom, right, ch(4), a);
    for (int c = left + 1; c < right; ++c) putCell(bottom, c, ch(5), a);
    putCell(bottom, left, ch(6), a);
    for (int r = top + 1; r < bottom; ++r) putCell(r, left, ch(7), a);
}

void Console::boxSingle(int top, int left, int bottom, int right) {
    box(top, left, bottom, right, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3");
}

void Console::boxDouble(int top, int left, int bottom, int right) {
    box(top, left, bottom, right, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA");
}

// The copy keeps the full rectangle layout (rows of width*2 bytes); parts
// outside the screen stay zero and are never written back.
std::vector<std::uint8_t> Console::saveRect(int top, int left, int bottom, int right) const {
    if (bottom < top || right < left) return {};
    const int width = (right - left + 1) * 2;
    std::vector<std::uint8_t> out(std::size_t(bottom - top + 1) * std::size_t(width), 0);
    const int l = std::max(left, 0), r = std::min(right, kCols - 1);
    if (l > r) return out;
    for (int row = std::max(top, 0); row <= std::min(bottom, kRows - 1); ++row)
        std::memcpy(out.data() + std::size_t(row - top) * width + (l - left) * 2,
                    image_.data() + row * kRowBytes + l * 2, std::size_t(r - l + 1) * 2);
    return out;
}

void Console::restoreRect(int top, int left, int bottom, int right,
                          const std::vector<std::uint8_t>& data) {
    if (bottom < top || right < left) return;
    const int width = (right - left + 1) * 2;
    const int l = std::max(left, 0), r = std::min(right, kCols - 1);
    if (l > r) return;
    for (int row = std::max(top, 0); row <= std::min(bottom, kRows - 1); ++row) {
        std::size_t from = std::size_t(row - top) * width + (l - left) * 2;
        std::size_t n = std::size_t(r - l + 1) * 2;
        if (from + n > data.size()) break;  // a short copy restores what it holds
        std::memcpy(image_.data() + row * kRowBytes + l * 2, data.data() + from, n);
    }
}

void Console::setCursor(int row, int col) {
    curRow_ = row;
    curCol_ = col;
}

void Console::flush() {
    const int r = std::clamp(curRow_, 0, kRows - 1);
    const int c = std::clamp(curCol_, 0, kCols - 1);
    if (!capsLock_) {
        backend().present(image_, r, c, cursorOn_);
        return;
    }
    ScreenImage shown = image_;
    constexpr std::string_view kCapsMark = "CAPS";
    constexpr int kMarkCol = kCols - int(kCapsMark.size());
    for (std::size_t i = 0; i < kCapsMark.size(); ++i) {
        shown[std::size_t(kMarkCol + int(i)) * 2] = std::uint8_t(kCapsMark[i]);
        shown[std::size_t(kMarkCol + int(i)) * 2 + 1] = 0x70;  // black on white: seen on any screen
    }
    backend().present(shown, r, c, cursorOn_);
}

// Caps Lock raises small letters; capitals and everything else pass as typed.
int Console::applyCaps(int k) const {
    if (!capsLock_ || k < 'a' || k > 255) return k;
    return cp437Upper(std::uint8_t(k));
}

// The next key from the backend, Caps Lock applied. The Caps Lock key
// switches it and the wait goes on (a wait that only looks, ends).
int Console::nextKey(int timeoutMs) {
    for (;;) {
        const int k = backend().readKey(timeoutMs);
        if (k != key::CapsLock) return applyCaps(k);
        capsLock_ = !capsLock_;
        flush();
        if (timeoutMs == 0) return key::None;
    }
}

int Console::waitKey() {
    flush();
    return nextKey(-1);
}

int Console::inkey(double seconds) {
    flush();
    int ms = seconds <= 0 ? 0 : int(seconds * 1000.0 + 0.5);
    return nextKey(ms);
}

int Console::waitKeyHot() {
    for (;;) {
        flush();
        int k = nextKey(-1);
        auto it = hotKeys_.find(k);
        if (it == hotKeys_.end() || running_.count(k)) return k;
        // The routine saves and restores the screen itself. Copy it so that a
        // routine rebinding its own key does not pull it from under us.
        std::function<void()> routine = it->second;
        // The interrupted wait gets back its cursor and colour setting.
        struct Keep {
            Console& c;
            int row, col;
            bool on;
            std::string colour;
            explicit Keep(Console& c)
                : c(c), row(c.curRow_), col(c.curCol_), on(c.cursorOn_), colour(c.color_) {}
            ~Keep() {
                if (c.color_ != colour) c.setColor(colour);
                c.curRow_ = row;
                c.curCol_ = col;
                c.cursorOn_ = on;
            }
        } keep(*this);
        struct Running {
            Console& c;
            int k;
            Running(Console& c, int k) : c(c), k(k) { c.running_.insert(k); ++c.hotDepth_; }
            ~Running() { c.running_.erase(k); --c.hotDepth_; }
        } guard(*this, k);
        if (routine) routine();
    }
}

void Console::bindHotKey(int code, std::function<void()> routine) {
    if (routine)
        hotKeys_[code] = std::move(routine);
    else
        hotKeys_.erase(code);
}

void Console::clearHotKeys() { hotKeys_.clear(); }

bool Console::isHotKey(int code) const { return hotKeys_.count(code) != 0; }

void Console::clearTypeahead() { backend().clearTypeahead(); }

void Console::tone(int hz, int ticks) { backend().tone(hz, ticks); }

void Console::pauseMs(int ms) {
    flush();
    if (ms > 0) backend().pauseMs(ms);
}

void Console::pauseSteps(int count) {
    flush();
    if (count <= 0) return;
    pauseMicros_ += long(count) * kStepMicros;
    if (pauseMicros_ >= 1000) {
        int ms = int(pauseMicros_ / 1000);
        pauseMicros_ %= 1000;
        backend().pauseMs(ms);
    }
}

Date Console::today() { return backend().today(); }

int Console::secondsOfDay() { return backend().secondsOfDay(); }

bool Console::colourDisplay() { return backend().colourDisplay(); }

}  // namespace dk
