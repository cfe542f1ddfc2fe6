/*
 * Checks Money formatting through pictures and field widths, and the Date value: its MM/DD/YYYY
 * and YYYYMMDD forms, parsing, blank dates and day arithmetic, which stays between 01/01/0001 and
 * 12/31/9999.
 */
#include <gtest/gtest.h>

#include "core/value.h"

using namespace dk;

TEST(Money, Pictures) {
    // Money is in cents, so 125000 is 1,250.00. 10000000000 cents needs nine integer digits where
    // the picture has eight, so every position before the point, the dollar sign and commas
    // included, becomes a star.
    struct Case { Money cents; const char* pic; const char* out; } cases[] = {
        {0, "$##,###,###.##", "$         0.00"},
        {125000, "$##,###,###.##", "$     1,250.00"},
        {-5050, "$##,###,###.##", "$       -50.50"},
        {9999999999, "$##,###,###.##", "$99,999,999.99"},
        {10000000000, "$##,###,###.##", "***********.**"},
        {12345678901, "$###,###,###.##", "$123,456,789.01"},
    };
    for (const auto& c : cases) EXPECT_EQ(moneyPicture(c.cents, c.pic), c.out) << c.cents;
}

TEST(Money, FieldText) {
    // numText takes cents, a width and decimals. 12345600 needs 123456.00, nine characters in a
    // width of eight, so the field is all stars.
    EXPECT_EQ(numText(1250, 12, 2), "       12.50");
    EXPECT_EQ(numText(-1250, 12, 2), "      -12.50");
    EXPECT_EQ(numTrim(400, 0), "4");
    EXPECT_EQ(numText(12345600, 8, 2), "********");
}

TEST(DateType, TextRoundTrip) {
    Date d = Date::fromYmd(1994, 6, 10);
    EXPECT_EQ(d.text(), "06/10/1994");
    EXPECT_EQ(d.dtos(), "19940610");
    EXPECT_EQ(Date::fromDtos("19940610"), d);
    EXPECT_EQ(*Date::parse("06/10/1994"), d);
    EXPECT_TRUE(Date::parse("  /  /    ")->blank());
    EXPECT_FALSE(Date::parse("02/30/1994").has_value());
    EXPECT_FALSE(Date::parse("13/01/1994").has_value());
    EXPECT_EQ(Date().text(), "  /  /    ");
    // Subtracting dates gives days, and a blank date sorts before the first day a field can hold.
    EXPECT_EQ(Date::fromYmd(1995, 1, 1) - Date::fromYmd(1994, 12, 31), 1);
    EXPECT_TRUE(Date() < Date::fromYmd(1, 1, 1));
}

namespace {

// A date field holds YYYYMMDD: dates stay within 01/01/0001 and 12/31/9999,
// whatever arithmetic or file produced them.
TEST(DateType, StaysWithinTheYearsADateFieldCanHold) {
    const Date last = Date::fromYmd(9999, 12, 31);
    const Date first = Date::fromYmd(1, 1, 1);
    EXPECT_EQ(last.jdn(), Date::kLastJdn);
    EXPECT_EQ(first.jdn(), Date::kFirstJdn);
    // Adding days saturates at either end instead of wrapping, even for the extreme int values,
    // and a blank date stays blank.
    struct Case { Date from; int days; Date want; } cases[] = {
        {last, 1, last},
        {last, 40000, last},
        {last, -1, Date::fromYmd(9999, 12, 30)},
        {Date::fromYmd(9999, 12, 1), 30, last},
        {first, -1, first},
        {Date::fromYmd(1994, 6, 10), 2147483647, last},
        {Date::fromYmd(1994, 6, 10), -2147483647 - 1, first},
        {Date(), 5, Date()},
    };
    for (const auto& c : cases) {
        const Date got = c.from + c.days;
        EXPECT_EQ(got, c.want) << c.from.text() << " + " << c.days;
        EXPECT_EQ(got.dtos().size(), 8u);
        EXPECT_EQ(Date::fromDtos(got.dtos()), got);
    }
    // Day numbers outside the field's range give a blank date.
    for (std::int32_t j : {0, -5, Date::kFirstJdn - 1, Date::kLastJdn + 1, 100000000})
        EXPECT_TRUE(Date::fromJdn(j).blank()) << j;
}

}  // namespace
