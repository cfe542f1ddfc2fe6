// Shared by the start-up, menu, password, viewer and setup tests: a working
// directory of its own (optionally a copy of the ready-to-run directory), a
// password file, a headless run of the entry routine, and a probe key that
// records the screen while a wait state is waiting.
#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/duekeep.h"
#include "store/password_hash.h"
#include "store/program.h"
#include "store/saved_vars.h"
#include "console/console.h"
#include "dbf/table.h"
#include "console/headless.h"
#include "core/keys.h"
#include "support/temp_dir.h"

namespace dk::testsupport {

namespace fs = std::filesystem;

// A key no routine of the program binds: pressed in a wait state, it runs
// the probe and the wait goes on.
constexpr int kProbe = key::F10;

// Password file holding the hash of pw (or pw itself when plain).
inline void writePasswordFile(const std::string& pw, bool plain = false) {
    if (!savePassword("DUEKEEPP.DTA", plain ? pw : hashPassword(pw)))
        throw std::runtime_error("cannot write DUEKEEPP.DTA");
}

inline std::string storedPassword() { return loadPassword("DUEKEEPP.DTA"); }

// Runs the entry routine as main does (an orderly end from deep inside is
// a normal end); the exit status.
inline int runDuekeep(const std::optional<std::string>& word) {
    try {
        return DUEKEEP(word);
    } catch (const ProgramEnd& e) {
        return e.status;
    }
}

inline std::string row(int r) { return con().rowText(r); }
inline std::string trimmedRow(int r) { return trimRight(con().rowText(r)); }

// The screen as text, for comparisons of whole screens.
inline std::vector<std::string> screenText() {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(con().rowText(r));
    return rows;
}

// Records the screen each time the probe key is pressed in a wait state.
struct Probe {
    std::vector<ScreenImage> shots;
    std::vector<std::pair<int, int>> cursors;
    std::function<void()> also;
    Probe() {
        con().bindHotKey(kProbe, [this] {
            shots.push_back(con().saveScreen());
            cursors.emplace_back(con().row(), con().col());
            if (also) also();
        });
    }
    // Text of row r of shot i.
    std::string text(std::size_t i, int r) const {
        std::string s;
        for (int c = 0; c < kCols; ++c) s += char(shots.at(i)[std::size_t(r * kRowBytes + c * 2)]);
        return s;
    }
    std::uint8_t attr(std::size_t i, int r, int c) const {
        return shots.at(i)[std::size_t(r * kRowBytes + c * 2 + 1)];
    }
};

}  // namespace dk::testsupport
