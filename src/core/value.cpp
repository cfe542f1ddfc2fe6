/*
 * Dates are kept as Julian day numbers and converted to and from year, month and day by integer
 * formulas, so date arithmetic and comparison are plain integer work. Each text form (MM/DD/YYYY,
 * YYYYMMDD) is built through fromYmd, which turns an impossible date into the blank date. Money is
 * formatted from whole cents without floating point: as plain text by numTrim and numText, and
 * through a picture by moneyPicture.
 */
#include "core/value.h"

#include <cctype>
#include <cstdlib>

namespace dk {

namespace {
// Julian day number of a proleptic Gregorian date (Fliegel & Van Flandern).
std::int32_t toJdn(int y, int m, int d) {
    // January and February count as months 11 and 12 of the year before, so a leap day ends the
    // counted year. Example: 1 Jan 2000 gives a=1, yy=6799, mm=10 and JDN 2451545.
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void fromJdnYmd(std::int32_t jdn, int& y, int& m, int& d) {
    // The inverse of toJdn: 2451545 gives 2000-01-01.
    const std::int64_t a = jdn + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t dd = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * dd / 4;
    const std::int64_t mm = (5 * e + 2) / 153;
    d = int(e - (153 * mm + 2) / 5 + 1);
    m = int(mm + 3 - 12 * (mm / 10));
    y = int(100 * b + dd - 4800 + mm / 10);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// n in decimal, zero-padded to width digits (n is never negative here: a
// date's parts, a number's cents). Written by hand, so no buffer can be cut.
std::string digits(std::uint64_t n, int width) {
    // Pads and never cuts: digits(7, 2) is "07", digits(12345, 4) is "12345".
    std::string s = std::to_string(n);
    if (int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), '0');
    return s;
}

}  // namespace

bool Date::validYmd(int y, int m, int d) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    // February gets a 29th day in a leap year: 2/29/2001 fails and 2/29/2000 passes.
    return d <= len[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

Date Date::fromYmd(int y, int m, int d) {
    if (!validYmd(y, m, d)) return Date();
    return fromJdn(toJdn(y, m, d));
}

int Date::year() const {
    // year, month and day each decode the whole date again. A blank date gives 0.
    int y = 0, m = 0, d = 0;
    if (!blank()) fromJdnYmd(jdn_, y, m, d);
    return y;
}
int Date::month() const {
    int y = 0, m = 0, d = 0;
    if (!blank()) fromJdnYmd(jdn_, y, m, d);
    return m;
}
int Date::day() const {
    int y = 0, m = 0, d = 0;
    if (!blank()) fromJdnYmd(jdn_, y, m, d);
    return d;
}

std::string Date::text() const {
    if (blank()) return "  /  /    ";
    int y, m, d;
    fromJdnYmd(jdn_, y, m, d);
    return digits(std::uint64_t(m), 2) + "/" + digits(std::uint64_t(d), 2) + "/" + digits(std::uint64_t(y), 4);
}

std::optional<Date> Date::parse(std::string_view t) {
    int parts[3] = {0, 0, 0};
    int idx = 0;
    bool digits = false, inNum = false, ended = false;
    // The parts are month, day and year in that order. A blank after digits ends the number, so "1
    // 2/03/2000" fails. Blanks around a number are allowed, and a third slash fails.
    for (char c : t) {
        if (c == '/') {
            if (++idx > 2) return std::nullopt;
            inNum = ended = false;
        } else if (c == ' ') {
            if (inNum) ended = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (ended) return std::nullopt;
            inNum = digits = true;
            parts[idx] = parts[idx] * 10 + (c - '0');
            // The bound keeps the accumulation from overflowing; no real part comes near it.
            if (parts[idx] > 99999) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Slashes and blanks alone give the blank date. A missing part stays 0, so "12/31" reaches
    // fromYmd with year 0 and fails.
    if (!digits) return Date();
    Date d = fromYmd(parts[2], parts[0], parts[1]);
    if (d.blank()) return std::nullopt;
    return d;
}

std::string Date::dtos() const {
    if (blank()) return "        ";
    int y, m, d;
    fromJdnYmd(jdn_, y, m, d);
    return digits(std::uint64_t(y), 4) + digits(std::uint64_t(m), 2) + digits(std::uint64_t(d), 2);
}

Date Date::fromDtos(std::string_view s) {
    if (s.size() < 8) return Date();
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t p = 0;
    // Reads only the first eight characters, as 4+2+2 digits. The eight blanks of a blank date
    // fail the digit test and give the blank date.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < len[i]; ++k, ++p) {
            if (!std::isdigit(static_cast<unsigned char>(s[p]))) return Date();
            v[i] = v[i] * 10 + (s[p] - '0');
        }
    return fromYmd(v[0], v[1], v[2]);
}

std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string trimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

std::string trimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string numTrim(Money cents, int decimals) {
    const bool neg = cents < 0;
    // The magnitude is taken as -(cents+1)+1 so the most negative value is not negated directly.
    std::uint64_t a = neg ? std::uint64_t(-(cents + 1)) + 1 : std::uint64_t(cents);
    std::string s;
    if (decimals <= 0) {
        s = std::to_string(a / 100);  // whole part; cents dropped as the field has no decimals
    } else {
        // Cents are cut, not rounded: 1259 gives "12.5" with one decimal and "12" with none. Any
        // decimals above 2 still give two.
        s = std::to_string(a / 100) + "." + digits(a % 100, 2);
        if (decimals == 1) s.pop_back();
    }
    return neg ? "-" + s : s;
}

std::string numText(Money cents, int width, int decimals) {
    std::string s = numTrim(cents, decimals);
    // Example: 1250 in width 10 gives "     12.50"; in width 4, "****".
    if (int(s.size()) > width) return std::string(std::size_t(width), '*');
    return std::string(std::size_t(width) - s.size(), ' ') + s;
}

std::string moneyPicture(Money cents, std::string_view picture) {
    // Positions of the picture that take digits, split at the decimal point.
    const std::size_t dot = picture.find('.');
    int intDigits = 0, decDigits = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        if (picture[i] == '#' || picture[i] == '9') (dot != std::string_view::npos && i > dot ? decDigits : intDigits)++;
    const bool neg = cents < 0;
    std::uint64_t a = neg ? std::uint64_t(-(cents + 1)) + 1 : std::uint64_t(cents);
    std::uint64_t whole = a / 100;
    std::uint64_t frac = a % 100;
    // A single decimal position shows the tenths, cut: 59 cents gives 5.
    if (decDigits == 1) frac /= 10;
    const std::string w = std::to_string(whole);
    // A negative value needs one digit position for its sign.
    if (int(w.size()) + (neg ? 1 : 0) > intDigits) {
        std::string out(picture);
        for (char& c : out)
            if (c != '.') c = '*';
        return out;
    }
    std::string out(picture.size(), ' ');
    // Fill the decimal part.
    if (dot != std::string_view::npos) {
        out[dot] = '.';
        std::string f = std::to_string(frac);
        while (int(f.size()) < decDigits) f = "0" + f;
        std::size_t k = 0;
        for (std::size_t i = dot + 1; i < picture.size(); ++i) {
            if (picture[i] == '#' || picture[i] == '9')
                out[i] = k < f.size() ? f[k++] : '0';
            else
                out[i] = picture[i];
        }
    }
    // Fill the whole part from the right.
    const std::size_t end = dot == std::string_view::npos ? picture.size() : dot;
    int wi = int(w.size()) - 1;
    bool signDone = !neg;
    // Going right to left, digits fill the '#' and '9' positions. A comma stays only while digits
    // remain to its left. The first spare digit position takes the '-'. Unfilled positions stay
    // blank. 123456 cents in kMoneyPicture gives "$     1,234.56"; -123456 gives "$    -1,234.56".
    for (std::size_t i = end; i-- > 0;) {
        const char p = picture[i];
        if (p == '#' || p == '9') {
            if (wi >= 0) out[i] = w[std::size_t(wi--)];
            else if (!signDone) { out[i] = '-'; signDone = true; }
        } else if (p == ',') {
            out[i] = wi >= 0 ? ',' : ' ';
        } else {
            out[i] = p;  // "$" and other literal characters stay
        }
    }
    return out;
}

}  // namespace dk
