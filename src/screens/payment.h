// " Paid " of the bills screen: records a payment of the current bill and
// moves it to the closed bills.
#pragma once
#include <optional>
#include <string>

#include "core/value.h"

namespace dk {

// The answer to "Will the Balance carry over to next month?" (asked only
// when less than the amount due was paid).
enum class CarryAnswer { NotAsked, CarryOver, Split, Escape };

// What a payment of paid against the amount due does to the tables.
struct PaymentOutcome {
    std::string status;                  // the bill's STATUS, and the closed record's
    Money billAmount = 0;                // the bill's AMOUNT after the payment
    std::optional<Money> closedAmount;   // AMOUNT of the closed record; none: no record
    std::optional<Money> newBillAmount;  // AMOUNT of the split's new bill
    Money firmReduction = 0;             // taken off a confirmed firm's balance
    bool billClosed = false;             // the bill leaves the bills table
    friend bool operator==(const PaymentOutcome&, const PaymentOutcome&) = default;
};

bool partialPayment(Money due, Money paid);
PaymentOutcome paymentOutcome(Money due, Money paid, CarryAnswer answer);

// Runs the payment of the current bill; the bills table must be selected.
void payBill();

}  // namespace dk
