// Pure decoder of terminal input: bytes and elapsed time in, key codes out.
// Driven by a table of escape sequences; UTF-8 text is converted to code
// page 437 (characters it cannot hold are dropped).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dk {

class KeyParser {
public:
    // Milliseconds a lone Esc waits for a following byte before it counts as Esc.
    static constexpr int kEscDelayMs = 50;
    // Ctrl-Z: not a key of the program; the terminal suspends it.
    static constexpr int kSuspend = -1000;
    // Feed bytes that arrived; returns the keys they complete.
    std::vector<int> feed(std::string_view bytes);
    // Time passed with no input; returns keys it completes (a lone Esc).
    std::vector<int> idle(int elapsedMs);
    // True while bytes wait for more (an Esc prefix, part of a UTF-8 character).
    bool pending() const { return !buf_.empty(); }
private:
    std::string buf_;
    int waitedMs_ = 0;
};

}  // namespace dk
