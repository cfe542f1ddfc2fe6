// Whole operations on the tables: each one changes every record it names or
// none of them. The records' new contents are written to an intent file and
// synced before the first table write; a station that dies part way is
// finished by the next station that locks one of those records, appends to
// one of those tables or opens them (see docs on sharing). No drawing here:
// the result says what happened and the screens say it in their own words.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace dk {

class Table;

namespace store {

enum class Outcome {
    Done,
    Busy,        // a record it needs is locked at another station
    Gone,        // the record was deleted at another station
    Changed,     // the record no longer holds what the caller read
    AppendBusy,  // another station held the append lock past the wait
    DoesNotFit,  // a value it would write does not fit its field
};

struct Result {
    Outcome outcome = Outcome::Done;
    std::string why;  // a sentence for the user when not Done
    bool ok() const { return outcome == Outcome::Done; }
};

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

struct Payment {
    Money paid = 0;
    Date datePaid;
    std::string payId;                           // "Check - " and the reference, ...
    CarryAnswer answer = CarryAnswer::NotAsked;  // only looked at when paid < due
    Date nextDue;                                // the split's new bill
};

struct PaymentResult : Result {
    PaymentOutcome what;              // decided from the amount due the locked bill holds
    std::uint32_t closedRecno = 0;    // the closed record appended
    std::uint32_t newBillRecno = 0;   // the split's new bill
    bool firmReduced = false;
    Money firmBalance = 0;            // the firm's balance after the payment
};

// Pays bill billRec of bills: closes it into closed (and for a split adds
// the new bill to bills) and takes the amount paid off firm firmRec of
// firms (firms nullptr or firmRec 0: no firm). The amount due is read under
// the bill's lock. All of it or nothing: a lock that stays refused, an
// append lock held past the wait, or a firm balance that would not fit its
// field leaves every table as it was. With answer Escape a partial payment
// only lowers the bill's amount (status "BALANCE DUE"). Locks it takes are
// released before it returns; locks the caller held stay held.
PaymentResult payBill(Table& bills, std::uint32_t billRec, Table& closed, Table* firms,
                      std::uint32_t firmRec, const Payment& p);

// A whole record image of t, as Table::image() gives it, written in one
// piece: a new record (append; recno receives its number) ...
Result addRecord(Table& t, const std::string& image, std::uint32_t* recno = nullptr);
// ... or a change of record recno that the caller read as before: refused
// with Changed when the record holds anything else now (another station
// wrote it since), Gone when it was deleted there.
Result changeRecord(Table& t, std::uint32_t recno, const std::string& before,
                    const std::string& after);
// ... or of the named fields only: they are taken from after and written
// over the record as it stands now, refused with Changed when any of them no
// longer holds what before holds. Fields that other stations changed and
// this change does not name are kept.
Result changeFields(Table& t, std::uint32_t recno, const std::string& before, const std::string& after,
                    const std::vector<std::string>& fields);
// Marks record recno deleted; Gone when another station did already.
Result deleteRecord(Table& t, std::uint32_t recno);

}  // namespace store
}  // namespace dk
