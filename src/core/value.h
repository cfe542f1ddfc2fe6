// Basic value types shared by every layer: money in cents, calendar dates,
// and the dynamically typed value held by saved variables and table fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dk {

// Money and every other number of the program: whole cents, never a float.
using Money = std::int64_t;

// A calendar date as a Julian day number; 0 is the blank (empty) date.
class Date {
public:
    Date() = default;
    // Days of the years a date field can hold: 01/01/0001 to 12/31/9999.
    static constexpr std::int32_t kFirstJdn = 1721426;
    static constexpr std::int32_t kLastJdn = 5373484;
    // The blank date for a day outside those years.
    static Date fromJdn(std::int32_t jdn) {
        Date d;
        if (jdn >= kFirstJdn && jdn <= kLastJdn) d.jdn_ = jdn;
        return d;
    }
    // Returns the blank date when y/m/d is not a real date.
    static Date fromYmd(int y, int m, int d);
    static bool validYmd(int y, int m, int d);
    bool blank() const { return jdn_ == 0; }
    std::int32_t jdn() const { return jdn_; }
    int year() const;
    int month() const;
    int day() const;
    // "MM/DD/YYYY"; the blank date is "  /  /    ".
    std::string text() const;
    // Parses "MM/DD/YYYY" (blanks allowed around numbers). An all-blank text
    // (or only slashes and blanks) gives the blank date; an impossible date
    // gives nullopt.
    static std::optional<Date> parse(std::string_view text);
    // "YYYYMMDD"; the blank date is eight blanks (dBASE storage and index keys).
    std::string dtos() const;
    static Date fromDtos(std::string_view s);  // blank or bad text -> blank date
    // Day difference a - b (blank counts as day 0, far in the past).
    friend int operator-(Date a, Date b) { return a.jdn_ - b.jdn_; }
    // Stays within the years a date field can hold: past 12/31/9999 (or
    // before 01/01/0001) it stops at that day.
    Date operator+(int days) const {
        if (blank()) return *this;
        const std::int64_t j = std::int64_t(jdn_) + days;
        return fromJdn(std::int32_t(j < kFirstJdn ? kFirstJdn : j > kLastJdn ? kLastJdn : j));
    }
    friend auto operator<=>(Date a, Date b) = default;

private:
    std::int32_t jdn_ = 0;
};

// A value of a saved variable or field. Nil is "no value": it reads as blank
// text or zero.
struct Value {
    std::variant<std::monostate, std::string, Money, Date, bool> v;

    Value() = default;
    Value(std::string s) : v(std::move(s)) {}
    Value(const char* s) : v(std::string(s)) {}
    static Value num(Money cents) { Value x; x.v = cents; return x; }
    static Value whole(std::int64_t n) { return num(n * 100); }
    Value(Date d) : v(d) {}
    Value(bool b) : v(b) {}

    bool isNil() const { return v.index() == 0; }
    bool isText() const { return v.index() == 1; }
    bool isNum() const { return v.index() == 2; }
    bool isDate() const { return v.index() == 3; }
    bool isBool() const { return v.index() == 4; }

    std::string text() const { return isText() ? std::get<1>(v) : std::string(); }
    Money cents() const { return isNum() ? std::get<2>(v) : 0; }
    std::int64_t whole() const { return cents() / 100; }
    Date date() const { return isDate() ? std::get<3>(v) : Date(); }
    bool logical() const { return isBool() && std::get<4>(v); }
    friend bool operator==(const Value&, const Value&) = default;
};

// Text helpers (texts are code page 437 bytes).
std::string padRight(std::string_view s, std::size_t width);   // cut or pad with blanks
std::string trimRight(std::string_view s);
std::string trimLeft(std::string_view s);
std::string upper(std::string_view s);                         // ASCII letters only

// Numbers as text.
// Money through a picture such as "$##,###,###.##" or "$###,###,###.##":
// right-aligned digits, commas only between digits, a leading "-" for negatives,
// "*" in every position but the decimal point when the value does not fit.
std::string moneyPicture(Money cents, std::string_view picture);
// The money picture of every screen, field and print-out, and the wider one
// of the firm list's grand total.
constexpr const char* kMoneyPicture = "$##,###,###.##";
constexpr const char* kTotalPicture = "$###,###,###.##";
// Right-aligned in width with the given decimals, as a dBASE numeric field
// holds it ("     12.50"); asterisks when it does not fit.
std::string numText(Money cents, int width, int decimals);
// Without leading blanks: "12.50"; with decimals = 0, "4".
std::string numTrim(Money cents, int decimals);

}  // namespace dk
