// The pure rules of the bills: payment outcomes, due warnings, the Spent
// match and the payer result line.
#include <gtest/gtest.h>

#include <optional>

#include "screens/entry.h"
#include "store/due.h"
#include "screens/payment.h"
#include "screens/totals.h"

using namespace dk;

namespace {

// Each row gives a due and a paid amount in cents, the answer to the carry question, and the
// expected outcome. For example, "80/30 split" has 8000 due and 3000 paid: the bill amount drops
// to 5000, 3000 is closed, and a new bill of 5000 is opened. With Escape, the bill stays open with
// no closed amount and no firm reduction. An overpayment's status shows the excess with two
// decimals and no separators: 123456789 − 100 = 123456689 cents, shown as "1234566.89".
TEST(PaymentOutcome, TableOfCases) {
    const auto none = std::nullopt;
    // The closed amount and the new bill are optional, so a row can state with none that the
    // outcome carries no such amount.
    struct Case {
        const char* name;
        Money due, paid;
        CarryAnswer answer;
        const char* status;
        Money billAmount;
        std::optional<Money> closedAmount, newBill;
        Money firmReduction;
        bool closed;
    } cases[] = {
        {"80/80 full", 8000, 8000, CarryAnswer::NotAsked, "PAID IN FULL", 8000, 8000, none, 8000, true},
        {"80/92.50 over", 8000, 9250, CarryAnswer::NotAsked, "OVERPAYMENT OF 12.50", 8000, 9250, none, 9250, true},
        {"80/30 carry", 8000, 3000, CarryAnswer::CarryOver, "BALANCE- CARRIED OVER", 5000, 3000, none, 3000, true},
        {"80/30 split", 8000, 3000, CarryAnswer::Split, "BALANCE- SPLIT PAYMENT", 5000, 3000, 5000, 3000, true},
        {"80/30 Esc", 8000, 3000, CarryAnswer::Escape, "BALANCE DUE", 5000, none, none, 0, false},
        {"0/0 full", 0, 0, CarryAnswer::NotAsked, "PAID IN FULL", 0, 0, none, 0, true},
        {"80/0 partial", 8000, 0, CarryAnswer::CarryOver, "BALANCE- CARRIED OVER", 8000, 0, none, 0, true},
        {"80/0 split keeps all", 8000, 0, CarryAnswer::Split, "BALANCE- SPLIT PAYMENT", 8000, 0, 8000, 0, true},
        {"one cent short", 8000, 7999, CarryAnswer::Split, "BALANCE- SPLIT PAYMENT", 1, 7999, 1, 7999, true},
        {"one cent over", 8000, 8001, CarryAnswer::NotAsked, "OVERPAYMENT OF 0.01", 8000, 8001, none, 8001, true},
        {"large over, no separators", 100, 123456789, CarryAnswer::NotAsked, "OVERPAYMENT OF 1234566.89", 100,
         123456789, none, 123456789, true},
        {"answer ignored when paid in full", 8000, 8000, CarryAnswer::Split, "PAID IN FULL", 8000, 8000, none, 8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The partial test must be true exactly when paid is below due: 8000/7999 is partial, but
        // 8000/8000 and 8000/8001 are not.
        EXPECT_EQ(partialPayment(c.due, c.paid), c.paid < c.due);
        // The answer is passed even where it was never asked. The last row shows that a Split
        // answer changes nothing when the payment equals the due amount.
        const PaymentOutcome o = paymentOutcome(c.due, c.paid, c.answer);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.billAmount, c.billAmount);
        EXPECT_EQ(o.closedAmount, c.closedAmount);
        EXPECT_EQ(o.newBillAmount, c.newBill);
        EXPECT_EQ(o.firmReduction, c.firmReduction);
        EXPECT_EQ(o.billClosed, c.closed);
    }
}

// With four days and today on 06/15, a due date from today through 06/19 gets the pay-now text
// with a 500, 1 tone. 06/20 is five days ahead, so it gets the plain pending text and a zero tone.
// Any date before today, or a blank date, counts as late with a 40, 3 tone.
TEST(DueWarning, EntryRuleWithFourDays) {
    const Date today = Date::fromYmd(1994, 6, 15);
    struct Case {
        Date due;
        const char* text;
        int hz, ticks;
    } cases[] = {
        {today, "PAYMENT PENDING - PAY NOW!", 500, 1},
        {Date::fromYmd(1994, 6, 19), "PAYMENT PENDING - PAY NOW!", 500, 1},
        {Date::fromYmd(1994, 6, 20), "PAYMENT PENDING", 0, 0},
        {Date::fromYmd(1994, 6, 14), "LATE PAYMENT - PAY NOW!", 40, 3},
        {Date::fromYmd(1994, 1, 1), "LATE PAYMENT - PAY NOW!", 40, 3},
        {Date(), "LATE PAYMENT - PAY NOW!", 40, 3},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the due date's text, so the blank date is told apart from
        // the real ones.
        SCOPED_TRACE(c.due.text());
        const DueWarning w = dueWarning(today, c.due, 4);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(w.hz, c.hz);
        EXPECT_EQ(w.ticks, c.ticks);
    }
}

// The chosen text, with its trailing blanks dropped, must be a case-sensitive prefix of the field.
// "AUT" does not match "AUTO", and a chosen text longer than the field never matches. An empty or
// all-blank choice matches every field, a blank field included.
TEST(SpentMatch, PrefixAfterTrailingBlanksCaseSensitive) {
    struct Case {
        const char* field;
        const char* chosen;
        bool counts;
    } cases[] = {
        {"AUTO                          ", "AUTO      ", true},
        {"AUTO REPAIR                   ", "AUTO", true},
        {"CAR AUTO                      ", "AUTO", false},
        {"Auto                          ", "AUTO", false},
        {"AUT                           ", "AUTO", false},
        {"                              ", "AUTO", false},
        {"ANYTHING                      ", "                              ", true},
        {"                              ", "", true},
        {"AUTO REPAIR", "AUTO REPAIR SHOP", false},
    };
    // Both strings are printed in quotes so that trailing blanks show in a failure.
    for (const Case& c : cases)
        EXPECT_EQ(spentMatches(c.field, c.chosen), c.counts) << "'" << c.field << "' / '" << c.chosen << "'";
}

// The name is printed without its trailing blanks. Only a sum above one cent counts as paid, so 1,
// 0 and negative sums all give the not-assigned line. The amount fills eight columns: 9999999
// gives "99999.99". 12345600 needs nine columns ("123456.00") and prints as asterisks.
TEST(PaidByResult, ThresholdAndWidth) {
    const std::string who = "AUNT VELA                     ";
    struct Case {
        Money sum;
        const char* line;
    } cases[] = {
        {2, "AUNT VELA has paid over $    0.02 worth of bills."},
        {1, "AUNT VELA has not been assigned any pending bills."},
        {0, "AUNT VELA has not been assigned any pending bills."},
        {-5000, "AUNT VELA has not been assigned any pending bills."},
        {12345, "AUNT VELA has paid over $  123.45 worth of bills."},
        {9999999, "AUNT VELA has paid over $99999.99 worth of bills."},
        {12345600, "AUNT VELA has paid over $******** worth of bills."},
    };
    for (const Case& c : cases) EXPECT_EQ(paidByResult(who, c.sum), c.line) << c.sum;
}

}  // namespace
