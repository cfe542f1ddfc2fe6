// The real terminal: an ncursesw renderer of the cell buffer and a keyboard
// reader. One object owns the terminal's modes and restores them on every
// exit path, signals included.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "os/backend.h"

namespace dk {

class TerminalBackend : public Backend {
public:
    // Takes the terminal; throws std::runtime_error when there is none.
    TerminalBackend();
    ~TerminalBackend() override;  // gives the terminal back
    void present(const ScreenImage& cells, int cursorRow, int cursorCol, bool cursorOn) override;
    int readKey(int timeoutMs) override;
    void clearTypeahead() override;
    void tone(int hz, int ticks) override;
    void pauseMs(int ms) override;
    Date today() override;
    int secondsOfDay() override;
    bool colourDisplay() override;

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// Restore the terminal now (used before printing a fatal message).
void restoreTerminal();

// Code page 437 text in the character set the terminal was spoken to in
// (UTF-8, or the locale's single-byte set with stand-ins for what it lacks).
std::string textForTerminal(std::string_view cp437);

}  // namespace dk
