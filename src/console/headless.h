// Headless backend for tests: keys from a script, a virtual clock, logs of
// tones. Pauses and timed waits take no real time.
#pragma once
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace dk {

// Thrown when the program waits for a key and the script has none left.
struct ScriptExhausted : NoMoreKeys {
    ScriptExhausted() : NoMoreKeys("key script ran out") {}
};

struct Tone {
    int hz;
    int ticks;
    friend bool operator==(const Tone&, const Tone&) = default;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend();
    // Queue keys. Text keys are queued as their bytes.
    void keys(std::initializer_list<int> codes);
    void type(std::string_view text);
    // Reading keys:
    // - an untimed wait (timeoutMs < 0) takes the next key, skipping and
    //   dropping any queued key::None; with none left it throws ScriptExhausted;
    // - a timed wait takes the next key; a queued key::None, or an empty
    //   queue, makes it time out: it returns key::None and the virtual clock
    //   moves on by timeoutMs.
    // So queue key::None where an inkey() should see no key while more keys follow.
    std::size_t pending() const { return keys_.size(); }
    void setToday(Date d) { today_ = d; }
    void setColour(bool c) { colour_ = c; }

    std::vector<Tone> tones;
    long long elapsedMs = 0;  // virtual clock
    int presents = 0;

    // Cursor as last shown.
    int shownRow = -1, shownCol = -1;
    bool shownCursor = false;

    // What the terminal would show: screen memory with anything drawn over it.
    ScreenImage shown{};

    void present(const ScreenImage& image, int row, int col, bool on) override {
        ++presents;
        shown = image;
        shownRow = row;
        shownCol = col;
        shownCursor = on;
    }
    int readKey(int timeoutMs) override;
    void clearTypeahead() override {}  // scripted keys are never type-ahead
    void tone(int hz, int ticks) override { tones.push_back({hz, ticks}); }
    void pauseMs(int ms) override { elapsedMs += ms; }
    Date today() override { return today_; }
    int secondsOfDay() override { return 12 * 3600 + int(elapsedMs / 1000); }
    bool colourDisplay() override { return colour_; }

private:
    std::deque<int> keys_;
    Date today_;
    bool colour_ = true;
};

// Installs a fresh headless backend for the life of the object, with a blank
// screen, colour "W/N", no hot keys, Caps Lock off, cursor on at 0,0. The
// destructor leaves the console without a backend (keys waits then throw).
class HeadlessSession {
public:
    explicit HeadlessSession(Date today = Date::fromYmd(1994, 6, 10));
    ~HeadlessSession();
    HeadlessBackend& be() { return be_; }
private:
    HeadlessBackend be_;
};

}  // namespace dk
