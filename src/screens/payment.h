// " Paid " of the bills screen: records a payment of the current bill and
// moves it to the closed bills.
#pragma once
#include "store/netuse.h"
#include "store/operations.h"

namespace dk {

// The payment rule lives with the whole operation in the store.
using store::CarryAnswer;
using store::PaymentOutcome;
using store::partialPayment;
using store::paymentOutcome;

// Runs the payment of the current bill: the bills table's current record,
// closed into the closed bills, its firm picked from the firms.
void payBill(const BillTables& tables);

}  // namespace dk
