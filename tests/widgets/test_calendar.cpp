/*
 * Checks the CALENDAR popup through a RecordingSession: each test queues keys ending in Esc, calls
 * CALENDAR and reads the screen copies taken at every key wait, so shot i shows the window before
 * key i is taken. The helpers work out independently what a shot should hold. gridAt reads the
 * drawn day cells and expectedGrid builds them from the date type's arithmetic. expectFrame and
 * expectMonth check borders, lines, title and attributes at a given corner, and expectOnlyWindowAt
 * compares a whole screen with a moved window over the painted background. The tests cover month
 * layouts, falling back to today's month, paging and its year limits, moving to each screen edge,
 * and the screen and colour setting being restored on exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/screen_helpers.h"
#include "widgets/calendar.h"
#include "core/keys.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Window size in cells; on the 25-row, 80-column screen its top-left corner can range over rows 0
// to 10 and columns 0 to 44.
constexpr int kHeight = 15, kWidth = 36;

// The six week rows as drawn: seven two-character cells each, joined by "|".
std::vector<std::string> gridAt(const ScreenImage& img, int sr, int sc) {
    std::vector<std::string> rows;
    for (int w = 0; w < 6; ++w) {
        std::string row;
        for (int d = 0; d < 7; ++d) {
            if (d) row += "|";
            // Week w sits on every second row from sr+3, between the separator lines, and day d's
            // two characters start at column sc+2+5d.
            row += textAt(img, sr + 3 + 2 * w, sc + 2 + 5 * d, 2);
        }
        rows.push_back(row);
    }
    return rows;
}

// The same from the date type's own arithmetic.
std::vector<std::string> expectedGrid(int month, int year) {
    // Adding one to the Julian day number before taking it mod 7 makes Sunday 0;
    // EdgeMonthsFillTheRightRows expects 1 Jan 1995 in the first cell, so that date gives 0.
    const int first = (Date::fromYmd(year, month, 1).jdn() + 1) % 7;  // 0 Sunday
    // Counts up from 28 while the next day is valid, so February 1998 gives 28, February 2000
    // gives 29, and other months give 30 or 31.
    int days = 28;
    while (Date::validYmd(year, month, days + 1)) ++days;
    // Six weeks of seven cells, blank where the month has no day; one-digit days get a leading
    // space.
    std::vector<std::string> cells(42, "  ");
    for (int d = 1; d <= days; ++d) {
        std::string t = std::to_string(d);
        cells[std::size_t(first + d - 1)] = t.size() == 1 ? " " + t : t;
    }
    std::vector<std::string> rows;
    for (int w = 0; w < 6; ++w) {
        std::string row;
        for (int d = 0; d < 7; ++d) row += (d ? "|" : "") + cells[std::size_t(w * 7 + d)];
        rows.push_back(row);
    }
    return rows;
}

std::string titleOf(int month, int year) {
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string y = std::to_string(year);
    // The year is right-aligned in four columns, so for years 1 to 9999 the title is nine
    // characters: year 1 gives "Jan,    1".
    return std::string(names[month - 1]) + ", " + std::string(4 - y.size(), ' ') + y;
}

void expectMonth(const ScreenImage& img, int sr, int sc, int month, int year) {
    const std::string title = titleOf(month, year);
    EXPECT_EQ(textAt(img, sr, sc + 14, 9), title);
    // The title's nine cells carry attribute 0x7C, and byte 205 fills the top border on both sides
    // of the title, up to but not including the corners.
    for (int c = sc + 14; c < sc + 23; ++c) EXPECT_EQ(atAt(img, sr, c), 0x7C);
    for (int c = sc + 1; c < sc + 14; ++c) EXPECT_EQ(chAt(img, sr, c), 205);
    for (int c = sc + 23; c < sc + kWidth - 1; ++c) EXPECT_EQ(chAt(img, sr, c), 205);
    EXPECT_EQ(gridAt(img, sr, sc), expectedGrid(month, year)) << title;
}

// A calendar shown at (sr, sc): frame, lines, day names and colours.
void expectFrame(const ScreenImage& img, int sr, int sc) {
    const int er = sr + kHeight - 1, ec = sc + kWidth - 1;
    EXPECT_EQ(chAt(img, sr, sc), 201);
    EXPECT_EQ(chAt(img, sr, ec), 187);
    EXPECT_EQ(chAt(img, er, sc), 200);
    EXPECT_EQ(chAt(img, er, ec), 188);
    EXPECT_EQ(textAt(img, sr + 1, sc + 2, 33), "Sun  Mon  Tue  Wed  Thu  Fri  Sat");
    // Separator rows lie at every second row from sr+2 to sr+12, six in all.
    for (int off = 2; off <= 12; off += 2) {
        EXPECT_EQ(chAt(img, sr + off, sc), 199);
        EXPECT_EQ(chAt(img, sr + off, ec), 182);
        EXPECT_EQ(chAt(img, sr + off, sc + 1), 196);
    }
    // Column dividers stand every five columns from sc+5 to sc+30, blank on the day-name row and
    // with their own codes on each kind of row below it.
    for (int off = 5; off <= 30; off += 5) {
        const int c = sc + off;
        EXPECT_EQ(chAt(img, sr + 1, c), ' ');
        EXPECT_EQ(chAt(img, sr + 2, c), 194);
        for (int r = sr + 3; r <= er - 1; r += 2) EXPECT_EQ(chAt(img, r, c), 179);
        for (int r = sr + 4; r <= sr + 12; r += 2) EXPECT_EQ(chAt(img, r, c), 197);
        EXPECT_EQ(chAt(img, er, c), 207);
    }
    // Starts below the title row, which has its own attribute.
    for (int r = sr + 1; r <= er; ++r)
        for (int c = sc; c <= ec; ++c) EXPECT_EQ(atAt(img, r, c), 0x60) << r << "," << c;
}

// The calendar's block at (sr, sc) equals block, and every other cell is as in background.
void expectOnlyWindowAt(const ScreenImage& img, const ScreenImage& block, const ScreenImage& background,
                        int sr, int sc) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const bool in = r >= sr && r < sr + kHeight && c >= sc && c < sc + kWidth;
            // The block was captured with the window at (7, 22), so a cell inside the window at
            // (sr, sc) is read at the same offset from (7, 22); cells outside come from the
            // background.
            const int br = in ? r - sr + 7 : r, bc = in ? c - sc + 22 : c;
            const ScreenImage& ref = in ? block : background;
            // ASSERT stops at the first wrong cell, so a misplaced window reports one cell instead
            // of hundreds; it returns only from this helper.
            ASSERT_EQ(chAt(img, r, c), chAt(ref, br, bc)) << r << "," << c << " window at " << sr << "," << sc;
            ASSERT_EQ(atAt(img, r, c), atAt(ref, br, bc)) << r << "," << c << " window at " << sr << "," << sc;
        }
}

}  // namespace

TEST(CalendarPopup, MonthGrids) {
    // Dec 1994 and Jan 1995 straddle a year end, and Feb 2000 is a leap February.
    struct Case { int month, year; } cases[] = {{1, 1995}, {3, 1996}, {2, 1998}, {12, 1994}, {2, 2000}};
    for (const auto& c : cases) {
        RecordingSession s;
        con().setColor("W+/B,B/W");
        paintPattern();
        const ScreenImage before = con().image();
        // Esc as the only key means one key wait, hence exactly one shot.
        s.be().keys({key::Esc});
        EXPECT_EQ(CALENDAR(c.month, c.year), 0);
        ASSERT_EQ(s.be().shots.size(), 1u);
        expectFrame(s.be().shots[0], 7, 22);
        expectMonth(s.be().shots[0], 7, 22, c.month, c.year);
        // After closing, every cell of the painted pattern is back.
        EXPECT_TRUE(diffCells(before, con().image()).empty());
        EXPECT_EQ(con().color(), "W+/B,B/W");
    }
}

TEST(CalendarPopup, EdgeMonthsFillTheRightRows) {
    RecordingSession s;
    s.be().keys({key::Esc});
    CALENDAR(1, 1995);
    const auto jan95 = gridAt(s.be().shots[0], 7, 22);
    EXPECT_EQ(jan95[0], " 1| 2| 3| 4| 5| 6| 7");
    EXPECT_EQ(jan95[4], "29|30|31|  |  |  |  ");
    EXPECT_EQ(jan95[5], "  |  |  |  |  |  |  ");

    // March 1996 begins on a Friday, so its 31st spills into the sixth week row; February 1998
    // begins on a Sunday and fills exactly four rows.
    RecordingSession s2;
    s2.be().keys({key::Esc});
    CALENDAR(3, 1996);
    const auto mar96 = gridAt(s2.be().shots[0], 7, 22);
    EXPECT_EQ(mar96[0], "  |  |  |  |  | 1| 2");
    EXPECT_EQ(mar96[5], "31|  |  |  |  |  |  ");

    RecordingSession s3;
    s3.be().keys({key::Esc});
    CALENDAR(2, 1998);
    const auto feb98 = gridAt(s3.be().shots[0], 7, 22);
    EXPECT_EQ(feb98[3], "22|23|24|25|26|27|28");
    EXPECT_EQ(feb98[4], "  |  |  |  |  |  |  ");
    EXPECT_EQ(feb98[5], "  |  |  |  |  |  |  ");
}

TEST(CalendarPopup, OpensOnTodaysMonthWithoutBothArguments) {
    // A zero month, a zero year or month 13 each fall back to the session's today, June 1994.
    for (auto args : {std::pair{0, 0}, std::pair{5, 0}, std::pair{13, 1995}}) {
        RecordingSession s(Date::fromYmd(1994, 6, 10));
        s.be().keys({key::Esc});
        CALENDAR(args.first, args.second);
        expectMonth(s.be().shots[0], 7, 22, 6, 1994);
    }
}

TEST(CalendarPopup, PagingAcrossYearEnds) {
    struct Case { int month, year; std::vector<int> keys; std::vector<std::pair<int, int>> shown; } cases[] = {
        {1, 1995, {key::PgUp, key::PgDn, key::PgDn}, {{1, 1995}, {12, 1994}, {1, 1995}, {2, 1995}}},
        {12, 1994, {key::PgDn, key::PgUp}, {{12, 1994}, {1, 1995}, {12, 1994}}},
        {3, 1996, {key::PgUp, key::PgUp, key::PgDn}, {{3, 1996}, {2, 1996}, {1, 1996}, {2, 1996}}},
        {12, 1999, {key::PgDn, key::PgDn}, {{12, 1999}, {1, 2000}, {2, 2000}}},
        {1, 2030, {'x', key::F1, key::PgUp}, {{1, 2030}, {1, 2030}, {1, 2030}, {12, 2029}}},
    };
    for (const auto& c : cases) {
        RecordingSession s;
        paintPattern();
        const ScreenImage before = con().image();
        for (int k : c.keys) s.be().keys({k});
        s.be().keys({key::Esc});
        CALENDAR(c.month, c.year);
        // One shot for the start and one per key; 'x' and F1 leave the month unchanged, so the Jan
        // 2030 case shows January three times before December 2029.
        ASSERT_EQ(s.be().shots.size(), c.shown.size());
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            expectFrame(s.be().shots[i], 7, 22);
            expectMonth(s.be().shots[i], 7, 22, c.shown[i].first, c.shown[i].second);
        }
        EXPECT_TRUE(diffCells(before, con().image()).empty());
    }
}

TEST(CalendarPopup, PagingStopsAtTheFirstAndLastYear) {
    RecordingSession s;
    s.be().keys({key::PgUp, key::PgDn, key::Esc});
    // PgUp at January of year 1 is refused, so shot 1 still shows January; at December 9999 PgDn
    // is refused the same way. Column 36 is the title column, 22 + 14.
    CALENDAR(1, 1);
    ASSERT_EQ(s.be().shots.size(), 3u);
    EXPECT_EQ(textAt(s.be().shots[1], 7, 36, 9), "Jan,    1");
    EXPECT_EQ(textAt(s.be().shots[2], 7, 36, 9), "Feb,    1");

    RecordingSession s2;
    s2.be().keys({key::PgDn, key::PgUp, key::Esc});
    CALENDAR(12, 9999);
    EXPECT_EQ(textAt(s2.be().shots[1], 7, 36, 9), "Dec, 9999");
    EXPECT_EQ(textAt(s2.be().shots[2], 7, 36, 9), "Nov, 9999");
    expectMonth(s2.be().shots[2], 7, 22, 11, 9999);
}

TEST(CalendarPopup, MovesToEveryEdgeAndNoFurther) {
    RecordingSession s;
    con().setColor("GR+/R,W/B");
    paintPattern();
    const ScreenImage before = con().image();

    std::vector<int> keys;
    auto add = [&](int k, int n) { keys.insert(keys.end(), std::size_t(n), k); };
    add(key::Up, 9);      // 7 rows to the top, then refused
    add(key::Down, 13);   // 10 rows to the bottom, then refused
    add(key::Left, 25);   // 22 columns to the left edge
    add(key::Right, 47);  // 44 columns to the right edge
    add(key::Up, 3);
    add(key::Left, 2);
    for (int k : keys) s.be().keys({k});
    s.be().keys({key::Esc});
    CALENDAR(1, 1995);

    const auto& shots = s.be().shots;
    // One shot per queued key plus the first.
    ASSERT_EQ(shots.size(), keys.size() + 1);
    ScreenImage block = shots[0];
    expectFrame(block, 7, 22);
    int sr = 7, sc = 22;
    std::set<std::pair<int, int>> edges;
    // Shot i is taken before key i is read, so it is checked against the position after the first
    // i keys; the switch then clamps exactly as the window should, to rows 0 to 10 and columns 0
    // to 44.
    for (std::size_t i = 0; i < shots.size(); ++i) {
        expectOnlyWindowAt(shots[i], block, before, sr, sc);
        // The first member of each pair just numbers an edge: top, bottom, left, right.
        if (sr == 0) edges.insert({0, 0});
        if (sr + kHeight - 1 == 24) edges.insert({1, 0});
        if (sc == 0) edges.insert({2, 0});
        if (sc + kWidth - 1 == 79) edges.insert({3, 0});
        if (i == keys.size()) break;
        switch (keys[i]) {
            case key::Up: sr = std::max(sr - 1, 0); break;
            case key::Down: sr = std::min(sr + 1, 24 - kHeight + 1); break;
            case key::Left: sc = std::max(sc - 1, 0); break;
            case key::Right: sc = std::min(sc + 1, 79 - kWidth + 1); break;
        }
    }
    EXPECT_EQ(edges.size(), 4u);
    // Rows go 7 to 0 to 10 and back up to 7; columns go 22 to 0 to 44 and back to 42.
    EXPECT_EQ(sr, 7);
    EXPECT_EQ(sc, 42);
    EXPECT_TRUE(diffCells(before, con().image()).empty());
    EXPECT_EQ(con().color(), "GR+/R,W/B");
}

TEST(CalendarPopup, RedrawsAtTheNewPlace) {
    RecordingSession s;
    paintPattern();
    const ScreenImage before = con().image();
    s.be().keys({key::Right, key::Right, key::Right, key::Down, key::Down, key::PgDn, key::Up, key::Esc});
    CALENDAR(3, 1996);
    const auto& shots = s.be().shots;
    // Shot 6 comes after three Rights, two Downs and PgDn, so the window is at (9, 25) showing
    // April 1996; shot 7 comes after Up, at (8, 25).
    ASSERT_EQ(shots.size(), 8u);
    expectFrame(shots[6], 9, 25);
    expectMonth(shots[6], 9, 25, 4, 1996);
    expectFrame(shots[7], 8, 25);
    expectMonth(shots[7], 8, 25, 4, 1996);
    // Outside the window only the old background shows.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            if (!(r >= 8 && r < 8 + kHeight && c >= 25 && c < 25 + kWidth)) {
                ASSERT_EQ(chAt(shots[7], r, c), chAt(before, r, c)) << r << "," << c;
                ASSERT_EQ(atAt(shots[7], r, c), atAt(before, r, c)) << r << "," << c;
            }
    EXPECT_TRUE(diffCells(before, con().image()).empty());
}
