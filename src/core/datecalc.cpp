/*
 * Leap-year tests, day distances, month names and lengths, and the weekday walk that places a
 * month's first day. CALCYEAR steps year by year from the 1990 anchor to the weekday of 1 January
 * of U_YEAR. CALCMONTH then moves that weekday on to the first of U_MONTH, so it must start from
 * the 1 January weekday.
 */
#include "core/datecalc.h"

#include <cstdlib>

namespace dk {
namespace {

constexpr int kBaseYear = 1990;
constexpr int kBaseWeekday = 2;  // 1 January 1990 was a Monday

int nextDay(int wd) { return wd == 7 ? 1 : wd + 1; }
int prevDay(int wd) { return wd == 1 ? 7 : wd - 1; }

Date dateOf(const std::string& text) {
    const auto d = Date::parse(text);
    return d ? *d : Date();
}

}  // namespace

bool C_ISLEAP(int year) {
    // Example: 1900 reads "19", not divisible by 4, so it is not leap; 2000 reads "20" and is
    // leap.
    if (year % 100 == 0) {
        // A century year goes by its first two digits.
        const std::string digits = std::to_string(year);
        return std::atoi(digits.substr(0, 2).c_str()) % 4 == 0;
    }
    return year % 4 == 0;
}

bool C_ISLEAP(Date d) { return !d.blank() && C_ISLEAP(d.year()); }

bool C_ISLEAP(const std::string& dateText) { return C_ISLEAP(dateOf(dateText)); }

int C_EDAYS(Date a, Date b) { return std::abs(b - a); }

int C_EDAYS(const std::string& a, const std::string& b) { return C_EDAYS(dateOf(a), dateOf(b)); }

std::string GETMN(int month) {
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? names[month - 1] : "";
}

int GETDAYS(const CalendarState& s, int month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 2: return C_ISLEAP(s.SYEAR) ? 29 : 28;
        default: return 30;
    }
}

void CALCYEAR(CalendarState& s) {
    s.SYEAR = kBaseYear;
    s.SDAY = kBaseWeekday;
    // Going back, each year moves the weekday back one, or two when the year reached is leap.
    // Going forward, it moves two when the year passed over is leap. 1991: 1990 is not leap, so
    // Monday (2) becomes Tuesday (3).
    for (int n = kBaseYear - s.U_YEAR; n > 0; --n) {
        --s.SYEAR;
        s.SDAY = prevDay(s.SDAY);
        if (C_ISLEAP(s.SYEAR)) s.SDAY = prevDay(s.SDAY);
    }
    for (int n = s.U_YEAR - kBaseYear; n > 0; --n) {
        ++s.SYEAR;
        s.SDAY = nextDay(s.SDAY);
        if (C_ISLEAP(s.SYEAR - 1)) s.SDAY = nextDay(s.SDAY);
    }
    CALCMONTH(s);
}

void CALCMONTH(CalendarState& s) {
    for (int m = 1; m < s.U_MONTH; ++m)
        for (int d = GETDAYS(s, m); d > 0; --d) s.SDAY = nextDay(s.SDAY);
}

}  // namespace dk
