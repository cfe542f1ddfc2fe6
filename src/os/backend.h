// What the console needs from the outside world: a display for its cell
// buffer, a keyboard, a clock and a bell. The terminal serves it in the
// program, a headless backend in the tests.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/value.h"

namespace dk {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kRowBytes = kCols * 2;
constexpr int kScreenBytes = kRows * kRowBytes;

using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

// Thrown when an untimed key wait can get no key: the console has no
// backend, or the headless backend's script ran out. Never a hang.
struct NoMoreKeys : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Show the buffer and the cursor. Called when the program waits or pauses.
    virtual void present(const ScreenImage& cells, int cursorRow, int cursorCol, bool cursorOn) = 0;
    // Next key code; timeoutMs < 0 waits for ever. Returns key::None on timeout.
    virtual int readKey(int timeoutMs) = 0;
    // Drop keys typed ahead.
    virtual void clearTypeahead() = 0;
    // A tone of hz for ticks of 1/18.2 s.
    virtual void tone(int hz, int ticks) = 0;
    virtual void pauseMs(int ms) = 0;
    virtual Date today() = 0;
    virtual int secondsOfDay() = 0;
    virtual bool colourDisplay() = 0;
};

}  // namespace dk
