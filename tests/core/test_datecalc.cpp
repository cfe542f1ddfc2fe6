/*
 * Checks the calendar helpers: C_ISLEAP on a year, on date text and on a Date; C_EDAYS as a day
 * distance that ignores order; GETMN month abbreviations; GETDAYS month lengths from
 * CalendarState::SYEAR; and CALCYEAR, which from U_MONTH and U_YEAR sets SDAY to the weekday of
 * the first of that month, 1 for Sunday through 7 for Saturday, and SYEAR to the year. The last
 * test checks CALCYEAR against weekdays derived from Date day numbers for every month from 1700 to
 * 2300.
 */
#include <gtest/gtest.h>

#include "core/datecalc.h"

using namespace dk;

TEST(DateCalcLeap, YearsDatesAndTexts) {
    // Century years are leap only when divisible by 400: 2000 and 1600 are, while 1900, 1800 and
    // 2100 are not.
    struct Case { int year; bool leap; } cases[] = {
        {2000, true}, {1900, false}, {1996, true}, {1995, false}, {1600, true},
        {2100, false}, {2400, true}, {1800, false}, {2004, true}, {1, false}, {4, true}, {9999, false},
    };
    for (const auto& c : cases) EXPECT_EQ(C_ISLEAP(c.year), c.leap) << c.year;

    struct DateCase { const char* text; bool leap; } dates[] = {
        {"02/29/2000", true}, {"01/01/1900", false}, {"07/04/1996", true}, {"12/31/1995", false},
    };
    for (const auto& d : dates) {
        EXPECT_EQ(C_ISLEAP(std::string(d.text)), d.leap) << d.text;
        EXPECT_EQ(C_ISLEAP(*Date::parse(d.text)), d.leap) << d.text;
    }
    // A blank date, blank text and text naming no real day (February 30) all count as not leap.
    EXPECT_FALSE(C_ISLEAP(Date()));
    EXPECT_FALSE(C_ISLEAP(std::string("  /  /    ")));
    EXPECT_FALSE(C_ISLEAP(std::string("02/30/2000")));
}

TEST(DateCalcDistance, NeverNegative) {
    // The distance is the same in either order. 1900 has no February 29, so 02/28 to 03/01 is 1
    // day. 1990 to 2000 is 10 × 365 plus the leap days of 1992 and 1996, which gives 3652.
    struct Case { const char* a; const char* b; int days; } cases[] = {
        {"06/10/1994", "06/10/1994", 0},
        {"12/31/1994", "01/01/1995", 1},
        {"01/01/1995", "12/31/1994", 1},
        {"06/13/1994", "06/10/1994", 3},
        {"06/07/1994", "06/10/1994", 3},
        {"02/28/2000", "03/01/2000", 2},
        {"02/28/1900", "03/01/1900", 1},
        {"01/01/1990", "01/01/2000", 3652},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C_EDAYS(std::string(c.a), std::string(c.b)), c.days) << c.a << " " << c.b;
        EXPECT_EQ(C_EDAYS(*Date::parse(c.a), *Date::parse(c.b)), c.days) << c.a << " " << c.b;
    }
    // A blank date lies far in the past: any warning-day window is exceeded.
    const Date today = Date::fromYmd(1994, 6, 10);
    EXPECT_GT(C_EDAYS(Date(), today), 2'000'000);
    // Blank against a real date gives the same count in either order and matches blank text, and
    // two blanks are 0 days apart.
    EXPECT_EQ(C_EDAYS(Date(), today), C_EDAYS(today, Date()));
    EXPECT_EQ(C_EDAYS(std::string("  /  /    "), std::string("06/10/1994")), C_EDAYS(Date(), today));
    EXPECT_EQ(C_EDAYS(Date(), Date()), 0);
}

TEST(DateCalcMonths, NamesAndLengths) {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(GETMN(m), names[m - 1]);

    struct Case { int syear, month, days; } cases[] = {
        {1996, 2, 29}, {1995, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {1995, 1, 31}, {1995, 4, 30},
        {1995, 7, 31}, {1995, 8, 31}, {1995, 9, 30}, {1995, 12, 31}, {1995, 11, 30}, {1995, 13, 30},
    };
    for (const auto& c : cases) {
        CalendarState s;
        s.SYEAR = c.syear;
        EXPECT_EQ(GETDAYS(s, c.month), c.days) << c.syear << "/" << c.month;
    }
}

TEST(DateCalcWalk, FirstWeekdayOfMonth) {
    // Weekday 1 is Sunday: 01/01/1995 was a Sunday (1) and 01/01/2000 a Saturday (7).
    struct Case { int month, year, weekday; } cases[] = {
        {1, 1990, 2}, {1, 1995, 1}, {1, 2000, 7}, {2, 2000, 3}, {3, 2000, 4}, {1, 1980, 3},
        {3, 1996, 6}, {2, 1998, 1}, {12, 1994, 5},
    };
    for (const auto& c : cases) {
        CalendarState s;
        s.U_MONTH = c.month;
        s.U_YEAR = c.year;
        CALCYEAR(s);
        EXPECT_EQ(s.SDAY, c.weekday) << c.month << "/" << c.year;
        EXPECT_EQ(s.SYEAR, c.year);
    }
}

TEST(DateCalcWalk, AgreesWithTheCalendarOverFourCenturies) {
    // Weekday from the day number: JDN + 1 modulo 7 is 0 on a Sunday.
    for (int year = 1700; year <= 2300; ++year)
        for (int month = 1; month <= 12; ++month) {
            CalendarState s;
            s.U_MONTH = month;
            s.U_YEAR = year;
            CALCYEAR(s);
            const int expected = (Date::fromYmd(year, month, 1).jdn() + 1) % 7 + 1;
            ASSERT_EQ(s.SDAY, expected) << month << "/" << year;
        }
}
