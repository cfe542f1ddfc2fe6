// The due rule the bills screen and the due-bills check share.
#include <gtest/gtest.h>

#include "store/due.h"

using namespace dk;

namespace {

// A fixed today keeps every case's outcome independent of the clock.
const Date kToday = Date::fromYmd(1994, 6, 10);

TEST(DueRule, TodayJune10WithFourDays) {
    struct Case { Date due; const char* state; } cases[] = {
        {Date::fromYmd(1994, 6, 14), "PAYMENT PENDING - PAY NOW!"},
        {Date::fromYmd(1994, 6, 15), nullptr},
        {Date::fromYmd(1994, 6, 6), "PAYMENT PENDING - PAY NOW!"},
        {Date::fromYmd(1994, 6, 5), "LATE PAYMENT - PAY NOW!"},
        {kToday, "PAYMENT PENDING - PAY NOW!"},
        {Date(), "LATE PAYMENT - PAY NOW!"},
        {Date::fromYmd(1995, 6, 10), nullptr},
    };
    for (const auto& c : cases) {
        // With four warning days, June 14 is pending but June 15 gets nothing; June 6 is pending
        // but June 5 is late; a default Date counts as late.
        const char* got = dueState(c.due, kToday, 4);
        if (!c.state)
            EXPECT_EQ(got, nullptr) << c.due.text();
        else
            EXPECT_STREQ(got, c.state) << c.due.text();
    }
}

}  // namespace
