#pragma once
#include "dates/datecalc.h"
namespace dk {
// month/year 0 = today's month.
int CALENDAR(int month = 0, int year = 0);
void PLOTDATES(CalendarState& s);
void DISPDAYS(CalendarState& s);
}  // namespace dk
