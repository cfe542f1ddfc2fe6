// Helpers shared by the screen and calendar tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"

namespace dk::testsupport {

// Fills every cell with a character and attribute that differ from their
// neighbours, so any stray write shows.
inline void paintPattern() {
    std::uint8_t* p = con().cells();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            p[r * kRowBytes + c * 2] = std::uint8_t('A' + (r * 7 + c) % 26);
            p[r * kRowBytes + c * 2 + 1] = std::uint8_t(0x10 + (r * 3 + c) % 0x60);
        }
}

inline std::uint8_t chAt(const ScreenImage& img, int r, int c) { return img[r * kRowBytes + c * 2]; }
inline std::uint8_t atAt(const ScreenImage& img, int r, int c) {
    return img[r * kRowBytes + c * 2 + 1];
}
inline std::string textAt(const ScreenImage& img, int r, int c, int n) {
    std::string s;
    for (int i = 0; i < n && c + i < kCols; ++i) s.push_back(char(chAt(img, r, c + i)));
    return s;
}

// Cells (row, col) where two images differ.
inline std::vector<std::pair<int, int>> diffCells(const ScreenImage& a, const ScreenImage& b) {
    std::vector<std::pair<int, int>> out;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            if (chAt(a, r, c) != chAt(b, r, c) || atAt(a, r, c) != atAt(b, r, c))
                out.emplace_back(r, c);
    return out;
}

// A headless backend that lets a test look at a routine's screen while it
// runs: a copy of the screen at each key wait (before the key is taken), a
// count of the waits, and hooks run at each wait and each screen update.
class RecordingBackend : public HeadlessBackend {
public:
    std::vector<ScreenImage> shots;
    int waits = 0;
    std::function<void(int waitNo)> onWait;
    std::function<void()> onPresent;
    int readKey(int timeoutMs) override {
        shots.push_back(con().image());
        ++waits;
        if (onWait) onWait(waits);
        return HeadlessBackend::readKey(timeoutMs);
    }
    void present(const ScreenImage& cells, int r, int c, bool on) override {
        HeadlessBackend::present(cells, r, c, on);
        if (onPresent) onPresent();
    }
};

// HeadlessSession with the recording backend in place of its own.
class RecordingSession {
public:
    explicit RecordingSession(Date today = Date::fromYmd(1994, 6, 10)) : session_(today) {
        be_.setToday(today);
        con().setBackend(&be_);
    }
    ~RecordingSession() { con().setBackend(&session_.be()); }
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;
    RecordingBackend& be() { return be_; }

private:
    HeadlessSession session_;
    RecordingBackend be_;
};

}  // namespace dk::testsupport
