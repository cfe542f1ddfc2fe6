/*
 * Shows a month calendar in a saved screen window: CALENDAR picks the month, saves the area under
 * the window, draws frame and grid through open, then loops on keys. PLOTDATES redraws title and
 * days after each page, and moveTo shifts the window and its corner fields together. The corners
 * SR, SC, ER, EC and the handle WIND1 in CalendarState must keep matching the saved region, since
 * every draw is placed from them.
 */
#include "widgets/calendar.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "core/keys.h"
#include "widgets/memory.h"
#include "widgets/windows.h"

namespace dk {
namespace {

constexpr const char* kColour = "n/gr";
constexpr const char* kTitleColour = "r+/w";
constexpr const char* kDayNames = "Sun  Mon  Tue  Wed  Thu  Fri  Sat";

// Right-aligned in width, as the calendar shows days and years.
std::string rightAligned(int n, std::size_t width) {
    std::string s = std::to_string(n);
    // For example 5 at width 2 gives " 5"; a number wider than width comes back whole.
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

void open(CalendarState& s) {
    C_BOX(s.SR, s.SC, s.ER, s.EC, 2, kColour, true, 1,
          {s.SR + 2, s.SR + 4, s.SR + 6, s.SR + 8, s.SR + 10, s.SR + 12});
    for (int off = 5; off <= 30; off += 5)
        C_VLINE(long(s.SC + off), long(s.SR + 2), long(s.ER), 1L);
    C_WSAY(s.WIND1, 1L, 2L, kDayNames, std::string(kColour));
    PLOTDATES(s);
}

void moveTo(CalendarState& s, int top, int left) {
    const long h = C_WMOVE(s.WIND1, top, left);
    // C_WMOVE gives back the same handle when the target falls off the screen, and then the
    // corners stay as they were.
    if (h == 0 || h == s.WIND1) return;  // nothing moved
    s.WIND1 = h;
    // The far corner shifts by the same offset before SR and SC change: moving from row 7 to row 8
    // takes ER from 21 to 22.
    s.ER += top - s.SR;
    s.EC += left - s.SC;
    s.SR = top;
    s.SC = left;
}

}  // namespace

void DISPDAYS(CalendarState& s) {
    Console& c = con();
    int row = s.SR + 3, col = s.SC + 2;
    int wd = s.SDAY;
    // Weekday slots run 1 to 7 from Sunday, as the day-name row does; with SDAY 4 the first three
    // slots are blanked and day 1 lands at column SC + 17.
    for (int slot = 1; slot < s.SDAY; ++slot, col += 5) c.say(row, col, "  ");
    const int days = GETDAYS(s, s.U_MONTH);
    for (int day = 1; day <= days; ++day) {
        c.say(row, col, rightAligned(day, 2));
        wd = wd == 7 ? 1 : wd + 1;
        col += 5;
        if (wd == 1) {
            row += 2;
            col = s.SC + 2;
        }
    }
    // Blanks the rest of the last week and any rows below it, so a shorter month leaves no days of
    // the one shown before.
    for (; row <= s.ER - 1; row += 2, col = s.SC + 2)
        for (; col <= s.EC - 3; col += 5) c.say(row, col, "  ");
}

void PLOTDATES(CalendarState& s) {
    Console& c = con();
    c.setColor(kColour);
    c.say(s.SR, s.SC + 1, std::string(std::size_t(s.EC - s.SC - 1), '\xCD'));
    C_BCENTER(s.SR, s.SC, s.EC, kTitleColour, GETMN(s.U_MONTH) + ", " + rightAligned(s.U_YEAR, 4));
    CALCYEAR(s);
    DISPDAYS(s);
}

int CALENDAR(int month, int year) {
    Console& c = con();
    const std::string colour = c.color();

    CalendarState s;
    if (month >= 1 && month <= 12 && year != 0) {
        s.U_MONTH = month;
        s.U_YEAR = year;
    } else {
        const Date today = c.today();
        s.U_MONTH = today.blank() ? 1 : today.month();
        s.U_YEAR = today.blank() ? 1990 : today.year();
    }
    s.U_YEAR = std::clamp(s.U_YEAR, kFirstYear, kLastYear);
    s.SR = 7, s.SC = 22, s.ER = 21, s.EC = 57;
    s.WIND1 = C_WSAVE(s.SR, s.SC, s.ER, s.EC);
    if (s.WIND1 == 0) {
        c.setColor(colour);
        return 0;
    }
    open(s);

    for (;;) {
        const int k = c.waitKey();
        if (k == key::Esc) break;
        switch (k) {
            case key::PgDn:
                if (s.U_MONTH == 12 && s.U_YEAR == kLastYear) break;
                if (++s.U_MONTH > 12) {
                    s.U_MONTH = 1;
                    ++s.U_YEAR;
                }
                PLOTDATES(s);
                break;
            case key::PgUp:
                if (s.U_MONTH == 1 && s.U_YEAR == kFirstYear) break;
                if (--s.U_MONTH < 1) {
                    s.U_MONTH = 12;
                    --s.U_YEAR;
                }
                PLOTDATES(s);
                break;
            case key::Up:
                if (s.SR > 0) moveTo(s, s.SR - 1, s.SC);
                break;
            case key::Down:
                if (s.ER < 24) moveTo(s, s.SR + 1, s.SC);
                break;
            case key::Left:
                if (s.SC > 0) moveTo(s, s.SR, s.SC - 1);
                break;
            case key::Right:
                if (s.EC < 79) moveTo(s, s.SR, s.SC + 1);
                break;
            default: break;
        }
    }
    C_WRESTORE(s.WIND1, true);
    c.setColor(colour);
    return 0;
}

}  // namespace dk
