// The pop-up month calendar (Alt-C): pages by month, moves with the arrows,
// Esc closes it and leaves the screen as it was.
#pragma once
#include "core/datecalc.h"
namespace dk {
// month/year both given (month 1..12, year non-zero): that month first;
// otherwise today's month. Years are held within 1..9999. Returns 0.
int CALENDAR(int month = 0, int year = 0);
// Title and day grid of the shown month at the window's current position.
void PLOTDATES(CalendarState& s);
// Day grid, the first day on weekday SDAY.
void DISPDAYS(CalendarState& s);
}  // namespace dk
