// The character screen, keyboard, sound and clock services.
//
// The screen is a 25x80 cell buffer laid out as the program's screen memory:
// row by row, a code page 437 character byte then an attribute byte (160 bytes
// a row). Every output routine writes into it; a Backend shows it (terminal or
// headless) and supplies keys, time and sound.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "os/backend.h"

namespace dk {

// Colour string ("W+/B", "n/gr", "GR+/R") to attribute byte; see C_CLRATTR.
std::uint8_t colorToAttr(std::string_view pair);

// The console: one per process, shared by every screen.
class Console {
public:
    static Console& instance();

    void setBackend(Backend* b);
    Backend& backend();

    // Screen memory.
    std::uint8_t* cells() { return image_.data(); }
    const ScreenImage& image() const { return image_; }
    std::uint8_t charAt(int row, int col) const;
    std::uint8_t attrAt(int row, int col) const;
    // Text of one row (characters only), for tests.
    std::string rowText(int row) const;

    // Colour setting "std,enhanced[,...]". The standard pair writes text,
    // the enhanced pair highlights menu bars and active fields. A setting
    // without an enhanced pair highlights with the standard pair's colours
    // exchanged (foreground <-> background). "" means "W/N,N/W".
    void setColor(std::string_view setting);
    const std::string& color() const { return color_; }
    std::uint8_t standardAttr() const { return stdAttr_; }
    std::uint8_t enhancedAttr() const { return enhAttr_; }

    // Output. Coordinates outside the screen are clipped; nothing is written
    // outside the buffer. Text is code page 437 bytes. Each write leaves the
    // cursor after the text (column at most 80).
    void say(int row, int col, std::string_view text);                 // standard colour
    void sayAttr(int row, int col, std::string_view text, std::uint8_t attr);
    void putCell(int row, int col, std::uint8_t ch, std::uint8_t attr);
    // "?": new line (the screen scrolls up one row when the cursor is on the
    // last row), then text at column 0.
    void qout(std::string_view text = {});
    // "??": text at the cursor.
    void qqout(std::string_view text);
    void clear();                                   // whole screen, standard colour; cursor 0,0
    void clearRect(int top, int left, int bottom, int right);
    // Frame from an 8-character frame string (clockwise from top-left), inside
    // untouched; top == bottom draws a horizontal line, left == right a vertical one.
    void box(int top, int left, int bottom, int right, std::string_view frame8);
    void boxSingle(int top, int left, int bottom, int right);
    void boxDouble(int top, int left, int bottom, int right);

    ScreenImage saveScreen() const { return image_; }
    void restoreScreen(const ScreenImage& img) { image_ = img; }
    std::vector<std::uint8_t> saveRect(int top, int left, int bottom, int right) const;
    void restoreRect(int top, int left, int bottom, int right, const std::vector<std::uint8_t>& data);

    void setCursor(int row, int col);
    int row() const { return curRow_; }
    int col() const { return curCol_; }
    void cursorOn(bool on) { cursorOn_ = on; }
    bool cursorIsOn() const { return cursorOn_; }
    int maxRow() const { return kRows - 1; }
    int maxCol() const { return kCols - 1; }

    // Show the buffer now.
    void flush();

    // Keyboard.
    // A bare wait for one key: hot keys do not run.
    int waitKey();
    // Every key wait shows the screen first.
    // Wait up to seconds (0 = do not wait) for a key; key::None when none came.
    // Hot keys do not run.
    int inkey(double seconds);
    // A wait state where hot keys run (menus, field entry, pick list, editor,
    // press-any-key): a hot key runs its routine and the wait goes on. A hot
    // key pressed while its own routine runs comes back as an ordinary key.
    int waitKeyHot();
    void bindHotKey(int code, std::function<void()> routine);  // empty routine unbinds
    void clearHotKeys();
    bool isHotKey(int code) const;
    void clearTypeahead();
    // Caps Lock: while on, letters typed without Shift arrive as capitals
    // (those of code page 437 included) and "CAPS" shows at the top right
    // of the terminal (drawn over the screen, never into screen memory). The
    // key key::CapsLock switches it in every key wait and is not handed on.
    void setCapsLock(bool on) { capsLock_ = on; }
    bool capsLock() const { return capsLock_; }

    // Sound and time.
    void tone(int hz, int ticks);
    void pauseMs(int ms);
    // Animation pause of the window routines: count steps of 0.2 ms (short
    // pauses add up until they make a whole millisecond). Shows the screen.
    void pauseSteps(int count);
    Date today();
    int secondsOfDay();
    bool colourDisplay();

private:
    Console();
    int applyCaps(int k) const;
    int nextKey(int timeoutMs);
    ScreenImage image_{};
    std::string color_;
    std::uint8_t stdAttr_ = 0x07, enhAttr_ = 0x70;
    int curRow_ = 0, curCol_ = 0;
    bool cursorOn_ = true;
    bool capsLock_ = false;
    Backend* backend_ = nullptr;
    std::map<int, std::function<void()>> hotKeys_;
    int hotDepth_ = 0;
    std::set<int> running_;   // hot keys whose routine is running
    long pauseMicros_ = 0;    // animation time not yet paused
};

inline Console& con() { return Console::instance(); }

}  // namespace dk
