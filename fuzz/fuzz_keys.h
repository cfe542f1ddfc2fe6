// Fuzzed bytes as key codes for the headless console, and hot keys that
// cover the screen and put it back, as the real ones do.
#pragma once
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "console/console.h"
#include "console/headless.h"
#include "core/keys.h"

namespace dk::fuzz {

// Codes no single byte gives: the F keys and Alt letters.
constexpr int kExtended[] = {key::F2, key::F3, key::F4, key::F5, key::F6, key::F7, key::F8,
                             key::F9, key::F10, key::AltC, key::AltH, 286, 306};

// The bytes left, in order: a byte below 32 is that key code (Home 1,
// PgDn 3, ... Esc 27, F1 28); 0 takes the next byte as a pick of the
// extended codes; the rest are code page 437 characters.
inline std::vector<int> keysFrom(FuzzedDataProvider& in) {
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    std::vector<int> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            keys.push_back(bytes[i]);
            continue;
        }
        const std::size_t pick = i + 1 < bytes.size() ? bytes[++i] : 0;
        keys.push_back(kExtended[pick % std::size(kExtended)]);
    }
    return keys;
}

inline void queue(HeadlessBackend& be, const std::vector<int>& keys) {
    for (int k : keys) be.keys({k});
}

// F1 and Alt-C: cover the middle of the screen, wait for a key, restore.
inline void bindCoveringHotKeys() {
    auto cover = [] {
        Console& c = con();
        const ScreenImage saved = c.saveScreen();
        c.clearRect(5, 10, 15, 70);
        c.boxDouble(5, 10, 15, 70);
        c.say(10, 30, "hot key");
        c.waitKey();
        c.restoreScreen(saved);
    };
    con().bindHotKey(key::F1, cover);
    con().bindHotKey(key::AltC, cover);
}

}  // namespace dk::fuzz
