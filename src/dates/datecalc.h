// Date arithmetic: leap years, day distances, month lengths and names, and
// the weekday walk from the 1990 anchor used by the calendar.
#pragma once
#include <string>
#include <variant>

#include "platform/value.h"

namespace dk {

bool C_ISLEAP(int year);
bool C_ISLEAP(Date d);
bool C_ISLEAP(const std::string& dateText);
int C_EDAYS(Date a, Date b);
int C_EDAYS(const std::string& a, const std::string& b);
std::string GETMN(int month);

// State of one calendar opening.
struct CalendarState {
    int U_MONTH = 1, U_YEAR = 1990;
    int SR = 7, SC = 22, ER = 21, EC = 57;
    long WIND1 = 0;
    int SYEAR = 1990, SDAY = 2;
};
int GETDAYS(const CalendarState& s, int month);
// Weekday walk; CALCMONTH also draws the day grid when draw is true.
void CALCYEAR(CalendarState& s, bool draw = true);
void CALCMONTH(CalendarState& s, bool draw = true);

}  // namespace dk
