// Date arithmetic: leap years, day distances, month lengths and names, and
// the weekday walk from the 1990 anchor used by the calendar.
#pragma once
#include <string>

#include "core/value.h"

namespace dk {

// Leap year by the century rule on the year's digits. The blank date and a
// text that is not a date are not leap years.
bool C_ISLEAP(int year);
bool C_ISLEAP(Date d);
bool C_ISLEAP(const std::string& dateText);
// Days between two dates, never negative. A blank date (or a text that is not
// a date) counts as a day far in the past.
int C_EDAYS(Date a, Date b);
int C_EDAYS(const std::string& a, const std::string& b);
// "Jan" .. "Dec"; "" outside 1..12.
std::string GETMN(int month);

// The calendar can page through these years only.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// State of one calendar opening.
struct CalendarState {
    int U_MONTH = 1, U_YEAR = 1990;
    int SR = 7, SC = 22, ER = 21, EC = 57;
    long WIND1 = 0;
    int SYEAR = 1990, SDAY = 2;
};
// Days in month of the walk's year SYEAR.
int GETDAYS(const CalendarState& s, int month);
// Weekday of 1 January of U_YEAR (SDAY, 1 Sunday .. 7 Saturday), then CALCMONTH.
void CALCYEAR(CalendarState& s);
// From SDAY on 1 January, the weekday of the first of U_MONTH. The calendar
// draws the day grid from it (DISPDAYS).
void CALCMONTH(CalendarState& s);

}  // namespace dk
