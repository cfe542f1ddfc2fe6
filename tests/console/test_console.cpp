#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "core/keys.h"

using namespace dk;

TEST(ColorToAttr, Strings) {
    struct Case {
        const char* text;
        int attr;
    } cases[] = {
        {"n/gr", 0x60},   {"W+/B", 0x1F},  {"r+/w", 0x7C}, {"GR+/R", 0x4E}, {"BG+/R", 0x4B},
        {"W/N", 0x07},    {"I", 0x70},     {"", 0x00},     {"W+/B*", 0x9F}, {"GR+\\N", 0x0E},
        {"W", 0x07},      {"w", 0x07},     {"G+", 0x0A},   {"R+", 0x0C},    {"N/R", 0x40},
        {"W+/R", 0x4F},   {"B/W", 0x71},   {"U", 0x01},    {"I+", 0x78},    {"RB/GB", 0x35},
        {"x/?", 0x00},    {"*W/B", 0x97},  {"W/B/R", 0x41},
    };
    for (const auto& c : cases) EXPECT_EQ(colorToAttr(c.text), c.attr) << c.text;
}

TEST(Console, ColourSettingPairs) {
    HeadlessSession s;
    con().setColor("W+/B,B/W");
    EXPECT_EQ(con().standardAttr(), 0x1F);
    EXPECT_EQ(con().enhancedAttr(), 0x71);
    EXPECT_EQ(con().color(), "W+/B,B/W");
    // No enhanced pair: the standard colours exchanged, intensity kept.
    con().setColor("BG+/R");
    EXPECT_EQ(con().standardAttr(), 0x4B);
    EXPECT_EQ(con().enhancedAttr(), 0x3C);
    con().setColor("W/N");
    EXPECT_EQ(con().enhancedAttr(), 0x70);
    con().say(0, 0, "x");
    EXPECT_EQ(con().attrAt(0, 0), 0x07);
}

TEST(Console, WritesOutsideTheScreenAreClipped) {
    HeadlessSession s;
    const ScreenImage before = con().image();
    con().say(-1, 0, "above");
    con().say(25, 0, "below");
    con().say(3, 80, "right");
    con().putCell(0, -1, 'x', 0x1F);
    con().putCell(24, 80, 'x', 0x1F);
    con().clearRect(30, 90, 40, 100);
    EXPECT_EQ(con().image(), before);

    con().setColor("W+/B");
    con().say(2, 76, "ABCDEFG");
    EXPECT_EQ(con().rowText(2).substr(76), "ABCD");
    EXPECT_EQ(con().rowText(3), std::string(80, ' '));  // nothing wrapped
    con().say(4, -3, "abcdef");
    EXPECT_EQ(con().rowText(4).substr(0, 4), "def ");
    EXPECT_EQ(con().attrAt(4, 0), 0x1F);
    EXPECT_EQ(con().attrAt(4, 3), 0x07);
}

TEST(Console, SayLeavesTheCursorAfterTheText) {
    HeadlessSession s;
    con().say(5, 10, "hello");
    EXPECT_EQ(con().row(), 5);
    EXPECT_EQ(con().col(), 15);
    con().qqout("!");
    EXPECT_EQ(con().rowText(5).substr(10, 6), "hello!");
    EXPECT_EQ(con().col(), 16);
}

TEST(Console, BoxDrawsOnlyTheOutline) {
    HeadlessSession s;
    con().say(3, 3, "keep");
    con().boxSingle(2, 2, 4, 7);
    EXPECT_EQ(con().rowText(2).substr(2, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(con().rowText(3).substr(2, 6), "\xB3keep\xB3");
    EXPECT_EQ(con().rowText(4).substr(2, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");

    con().boxDouble(10, 5, 10, 9);  // one row: a horizontal line of the top character
    EXPECT_EQ(con().rowText(10).substr(4, 7), " \xCD\xCD\xCD\xCD\xCD ");

    con().boxDouble(12, 20, 15, 20);  // one column: a vertical line of the side character
    for (int r = 12; r <= 15; ++r) EXPECT_EQ(con().charAt(r, 20), 0xBA) << r;
    EXPECT_EQ(con().charAt(11, 20), ' ');
    EXPECT_EQ(con().charAt(16, 20), ' ');

    con().box(18, 70, 20, 85, "12345678");  // right side off the screen
    EXPECT_EQ(con().rowText(18).substr(70), "1222222222");
    EXPECT_EQ(con().charAt(19, 70), '8');
    EXPECT_EQ(con().rowText(20).substr(70), "7666666666");
}

TEST(Console, QoutScrollsAtTheBottom) {
    HeadlessSession s;
    for (int r = 0; r < kRows; ++r) con().say(r, 0, "row" + std::to_string(r));
    con().setCursor(10, 5);
    con().qout("next");
    EXPECT_EQ(con().rowText(11).substr(0, 6), "next1 ");  // the rest of the row stays
    EXPECT_EQ(con().row(), 11);
    EXPECT_EQ(con().col(), 4);

    con().setColor("W+/B");
    con().setCursor(24, 0);
    con().qout("last");
    EXPECT_EQ(con().rowText(0).substr(0, 5), "row1 ");
    EXPECT_EQ(con().rowText(23).substr(0, 5), "row24");
    EXPECT_EQ(con().rowText(24), "last" + std::string(76, ' '));
    EXPECT_EQ(con().attrAt(24, 79), 0x1F);  // the new row is in the current colour
    EXPECT_EQ(con().row(), 24);
}

TEST(Console, SaveAndRestoreRectangle) {
    HeadlessSession s;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) con().putCell(r, c, std::uint8_t('A' + (r + c) % 26), std::uint8_t(r * 3 + c));
    const ScreenImage before = con().image();
    auto saved = con().saveRect(5, 10, 8, 30);
    ASSERT_EQ(saved.size(), std::size_t(4 * 21 * 2));
    EXPECT_EQ(saved[0], con().charAt(5, 10));
    EXPECT_EQ(saved[1], con().attrAt(5, 10));
    EXPECT_EQ(saved[42], con().charAt(6, 10));  // rows follow each other

    con().setColor("W+/R");
    con().clearRect(0, 0, 24, 79);
    con().restoreRect(5, 10, 8, 30, saved);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const bool inside = r >= 5 && r <= 8 && c >= 10 && c <= 30;
            const int i = r * kRowBytes + c * 2;
            if (inside) {
                ASSERT_EQ(con().charAt(r, c), before[i]) << r << "," << c;
                ASSERT_EQ(con().attrAt(r, c), before[i + 1]) << r << "," << c;
            } else {
                ASSERT_EQ(con().charAt(r, c), ' ') << r << "," << c;
            }
        }

    // Put back somewhere else (same size): the copy moves with it.
    con().restoreRect(15, 40, 18, 60, saved);
    EXPECT_EQ(con().charAt(15, 40), before[5 * kRowBytes + 10 * 2]);
    EXPECT_EQ(con().attrAt(18, 60), before[8 * kRowBytes + 30 * 2 + 1]);

    // A rectangle reaching off the screen copies only what is on it.
    auto edge = con().saveRect(23, 75, 26, 84);
    EXPECT_EQ(edge.size(), std::size_t(4 * 10 * 2));
    con().restoreRect(23, 75, 26, 84, edge);
    con().restoreRect(0, 0, 3, 3, {});  // a short copy writes nothing it does not hold
    EXPECT_EQ(con().charAt(0, 0), ' ');
}

TEST(Console, WholeScreenSaveRestore) {
    HeadlessSession s;
    con().say(1, 1, "before");
    ScreenImage img = con().saveScreen();
    con().clear();
    con().restoreScreen(img);
    EXPECT_EQ(con().rowText(1).substr(1, 6), "before");
}

TEST(Headless, KeysTimedWaitsAndExhaustion) {
    HeadlessSession s;
    s.be().keys({key::Up, key::None, key::Enter});
    s.be().type("ab");
    EXPECT_EQ(con().waitKey(), key::Up);
    // The queued None answers a timed wait and the clock moves on.
    EXPECT_EQ(con().inkey(2), key::None);
    EXPECT_EQ(s.be().elapsedMs, 2000);
    EXPECT_EQ(con().inkey(1), key::Enter);
    EXPECT_EQ(con().waitKey(), 'a');
    EXPECT_EQ(con().inkey(0), 'b');
    EXPECT_EQ(con().inkey(0.5), key::None);  // empty queue: a timeout
    EXPECT_EQ(s.be().elapsedMs, 2500);
    EXPECT_THROW(con().waitKey(), ScriptExhausted);

    // An untimed wait passes over a None meant for a timed one.
    s.be().keys({key::None, 'z'});
    EXPECT_EQ(con().waitKey(), 'z');
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_THROW(con().waitKeyHot(), ScriptExhausted);
}

TEST(Headless, WaitsShowTheScreenFirst) {
    HeadlessSession s;
    s.be().keys({'a'});
    const int before = s.be().presents;
    con().waitKey();
    EXPECT_EQ(s.be().presents, before + 1);
    con().pauseSteps(1);
    EXPECT_EQ(s.be().presents, before + 2);
}

TEST(Headless, SessionStartsClean) {
    {
        HeadlessSession s;
        con().setColor("W+/B");
        con().say(3, 3, "junk");
        con().bindHotKey(key::F1, [] {});
        con().setCapsLock(true);
        con().cursorOn(false);
    }
    HeadlessSession s(Date::fromYmd(2001, 2, 3));
    EXPECT_EQ(con().rowText(3), std::string(80, ' '));
    EXPECT_EQ(con().attrAt(3, 3), 0x07);
    EXPECT_FALSE(con().isHotKey(key::F1));
    EXPECT_FALSE(con().capsLock());
    EXPECT_TRUE(con().cursorIsOn());
    EXPECT_EQ(con().today(), Date::fromYmd(2001, 2, 3));
}

TEST(Console, NoBackendNeverHangs) {
    { HeadlessSession s; }
    EXPECT_THROW(con().waitKey(), NoMoreKeys);
    EXPECT_EQ(con().inkey(0), key::None);
    con().tone(440, 2);
    con().pauseSteps(100);
}

TEST(HotKeys, RunOnlyInHotWaits) {
    HeadlessSession s;
    int runs = 0;
    con().bindHotKey(key::F1, [&] {
        ++runs;
        con().say(0, 0, "help");
    });
    s.be().keys({key::F1, 'x', key::F1, key::F1, 'y'});
    EXPECT_EQ(con().waitKey(), key::F1);  // a bare wait hands the key back
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(con().waitKey(), 'x');
    EXPECT_EQ(con().waitKeyHot(), 'y');  // both F1 ran, the wait went on
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(con().rowText(0).substr(0, 4), "help");
    s.be().keys({key::F1});
    EXPECT_EQ(con().inkey(1), key::F1);
    EXPECT_EQ(runs, 2);
}

TEST(HotKeys, NoReentryWhileRunning) {
    HeadlessSession s;
    std::vector<int> inner;
    int runs = 0;
    con().bindHotKey(key::AltC, [&] {
        ++runs;
        // The routine's own waits: its key comes back as an ordinary key,
        // other hot keys still run.
        inner.push_back(con().waitKeyHot());
        inner.push_back(con().waitKeyHot());
    });
    int helps = 0;
    con().bindHotKey(key::F1, [&] { ++helps; });
    s.be().keys({key::AltC, key::AltC, key::F1, key::Esc, key::AltC, key::Enter, 'q', 'r'});
    EXPECT_EQ(con().waitKeyHot(), 'r');
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(inner, (std::vector<int>{key::AltC, key::Esc, key::Enter, 'q'}));

    // Unbinding with an empty routine.
    con().bindHotKey(key::F1, nullptr);
    EXPECT_FALSE(con().isHotKey(key::F1));
    con().clearHotKeys();
    EXPECT_FALSE(con().isHotKey(key::AltC));
}

// A hot key's routine draws elsewhere; the interrupted wait shows its own
// cursor and keeps its colour setting.
TEST(HotKeys, InterruptedWaitGetsItsCursorAndColourBack) {
    HeadlessSession s;
    con().setColor("W/B,N/W");
    con().setCursor(5, 10);
    con().cursorOn(true);
    con().bindHotKey(key::AltC, [] {
        con().setColor("GR+/R");
        con().cursorOn(false);
        con().say(20, 50, "calendar");
    });
    std::vector<int> seen;  // row, column, cursor on as shown when F1 was read
    con().bindHotKey(key::F1, [&] {
        seen = {s.be().shownRow, s.be().shownCol, s.be().shownCursor ? 1 : 0};
    });
    s.be().keys({key::AltC, key::F1, 'x'});
    EXPECT_EQ(con().waitKeyHot(), 'x');
    EXPECT_EQ(seen, (std::vector<int>{5, 10, 1}));
    EXPECT_EQ(con().color(), "W/B,N/W");
    EXPECT_EQ(con().standardAttr(), 0x17);
    EXPECT_EQ(con().row(), 5);
    EXPECT_EQ(con().col(), 10);
}

TEST(HotKeys, ExceptionLeavesTheKeyUsable) {
    HeadlessSession s;
    int runs = 0;
    con().bindHotKey(key::F8, [&] {
        ++runs;
        throw std::runtime_error("out");
    });
    s.be().keys({key::F8, key::F8});
    EXPECT_THROW(con().waitKeyHot(), std::runtime_error);
    EXPECT_THROW(con().waitKeyHot(), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

// Caps Lock raises what is typed without Shift; what is typed with Shift
// stays a capital, so "Hello World" never turns into "hELLO wORLD".
TEST(Console, CapsLockRaisesSmallLettersOnly) {
    HeadlessSession s;
    con().setCapsLock(true);
    s.be().type("Hello World 1");
    s.be().keys({key::Up, 0x82 /* é */, 0x81 /* ü */, 0x85 /* à: no capital */, 0xA4 /* ñ */});
    std::string got;
    for (int i = 0; i < 13; ++i) got += char(i % 2 ? con().waitKeyHot() : con().waitKey());
    EXPECT_EQ(got, "HELLO WORLD 1");
    EXPECT_EQ(con().waitKey(), key::Up);
    EXPECT_EQ(con().waitKey(), 0x90);  // É
    EXPECT_EQ(con().inkey(1), 0x9A);   // Ü
    EXPECT_EQ(con().waitKey(), 0x85);
    EXPECT_EQ(con().waitKey(), 0xA5);  // Ñ
    con().setCapsLock(false);
    s.be().type("mM");
    EXPECT_EQ(con().waitKey(), 'm');
    EXPECT_EQ(con().waitKey(), 'M');
}

// The Caps Lock key switches it in every kind of wait and is never handed
// to the screen; while it is on the terminal shows CAPS at the top right,
// drawn over the screen, not into screen memory.
TEST(Console, CapsLockKeySwitchesAndShows) {
    HeadlessSession s;
    auto mark = [&] {
        std::string m;
        for (int c = kCols - 4; c < kCols; ++c) m += char(s.be().shown[std::size_t(c * 2)]);
        return m;
    };
    con().say(0, 70, "0123456789");
    s.be().keys({key::CapsLock, 'a', key::CapsLock, 'b', key::CapsLock, 'c'});
    EXPECT_EQ(con().waitKey(), 'A');
    EXPECT_TRUE(con().capsLock());
    EXPECT_EQ(mark(), "CAPS");
    EXPECT_EQ(s.be().shown[std::size_t((kCols - 1) * 2 + 1)], 0x70);
    EXPECT_EQ(con().rowText(0).substr(76, 4), "6789");  // screen memory untouched
    EXPECT_EQ(con().waitKeyHot(), 'b');
    EXPECT_FALSE(con().capsLock());
    EXPECT_EQ(mark(), "6789");
    EXPECT_EQ(con().inkey(2), 'C');
    // A wait that only looks ends at the key, with nothing typed.
    s.be().keys({key::CapsLock});
    EXPECT_EQ(con().inkey(0), key::None);
    EXPECT_FALSE(con().capsLock());
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST(Console, PauseStepsAddUp) {
    HeadlessSession s;
    for (int i = 0; i < 5; ++i) con().pauseSteps(1);
    EXPECT_EQ(s.be().elapsedMs, 1);  // five short steps make one millisecond
    con().pauseSteps(100);
    EXPECT_EQ(s.be().elapsedMs, 21);
    con().pauseSteps(0);
    con().pauseSteps(-5);
    EXPECT_EQ(s.be().elapsedMs, 21);
    con().pauseMs(3000);
    EXPECT_EQ(s.be().elapsedMs, 3021);
}

TEST(Console, TonesAreLogged) {
    HeadlessSession s;
    con().tone(100, 2);
    con().tone(800, 1);
    EXPECT_EQ(s.be().tones, (std::vector<Tone>{{100, 2}, {800, 1}}));
}
