#include "screens/payment.h"

#include <optional>
#include <vector>

#include "store/program.h"
#include "store/bill_record.h"
#include "store/netuse.h"
#include "store/stepping.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

namespace {

// Falling window of this flow: fill 255, single frame, pause 70 unless given.
void window(int top, int left, int bottom, int right, int pause = 70) {
    VX7FALLWIN(top, left, bottom, right, pause, 255, 1);
}

CarryAnswer askCarryOver() {
    window(10, 10, 16, 70);
    con().say(12, 12, "Will the Balance carry over to next month?");
    const int c = promptMenu({{12, 60, " Yes ", "The balance will show up in next month's bill"},
                              {12, 65, " No ", "You will pay the Balance later in a couple of days"}},
                             2);
    return c == 1 ? CarryAnswer::CarryOver : c == 2 ? CarryAnswer::Split : CarryAnswer::Escape;
}

Date askNextDue(Date today) {
    window(10, 10, 17, 70);
    con().say(12, 12, "Next payment due:");
    Date next = today;
    FieldInput f;
    f.date(12, 30, next);
    f.read();
    return next;
}

// The window that tells what the payment did.
void showPaid(const PaymentOutcome& out, CarryAnswer answer, bool over) {
    if (answer == CarryAnswer::CarryOver || answer == CarryAnswer::Split) {
        window(10, 10, 17, answer == CarryAnswer::Split ? 75 : 70);
        con().say(12, 12, "Partial Bill Paid");
        con().say(13, 12, "Moved to Close-Out Area");
        con().say(14, 12, "You still owe ");
        con().say(14, 26, moneyPicture(out.billAmount, kMoneyPicture));
        con().say(15, 12, answer == CarryAnswer::Split
                              ? "A bill entry has been created for the remainder of this bill"
                              : "This should appear on next month's bill.");
        return;
    }
    window(10, 10, 16, 70);
    con().say(12, 12, "Bill Paid!");
    con().say(13, 12, "Moved to Close-Out Area");
    if (over) con().sayAttr(14, 12, out.status, colorToAttr("W*/R"));
}

// A payment refused as a whole: nothing of it was written.
void notRecorded(const std::string& why) {
    window(10, 10, 16, 70);
    con().say(12, 12, "Payment not recorded.");
    con().say(13, 12, why);
}

// Firms of the bill's name in index order: the first one, or the one after
// the current one, wrapping to the first.
bool firstFirm(Table& firms, const std::string& name) {
    return firms.locate([&](const Table& r) { return trimRight(r.str("CREDITFIRM")) == name; });
}

void nextFirm(Table& firms, const std::string& name) {
    firms.skip(1);
    if (firms.eof() || trimRight(firms.str("CREDITFIRM")) != name) firstFirm(firms, name);
}

// Step 14 of every road: release the locks, show the next bill.
void endPayment(const BillTables& tables) {
    for (Table* t : {&tables.bills, &tables.firms, &tables.closed}) t->unlockAll();
    con().clear();
    VX7VIEW(tables.bills);
}

// 1 Check, 2 Credit, 3 Other; 0 for Cancel or Esc.
int askMethod() {
    window(10, 10, 16, 54);
    con().say(12, 12, "Paid by:");
    const int method = promptMenu(
        {{12, 22, " Check ", "Select this if you paid the bill using a check"},
         {12, 29, " Credit ", "Select this if you paid the bill using a credit card"},
         {12, 37, " Other ", "Select this if you paid the bill using cash or trade"},
         {12, 44, " Cancel ", "Do not perform and return to database"}});
    return method == 4 ? 0 : method;
}

// The cheque number, card name or other reference, after its method's prefix.
std::string askPayId(int method) {
    window(10, 10, 16, 50);
    static const char* const labels[] = {"Check number: ", "Name of card: ", "Other       : "};
    static const char* const prefixes[] = {"Check - ", "Credit Card - ", "Other - "};
    const std::string label = labels[method - 1];
    con().say(12, 12, label);
    // The picture covers the first positions of the 20-position reference;
    // the rest stays blank.
    std::string shown(method == 1 ? 6 : 16, ' ');
    const std::string picture = method == 1 ? std::string(6, '#') : std::string(16, '!');
    FieldInput f;
    f.text(12, 12 + int(label.size()) + 1, shown, picture);
    f.read();
    return prefixes[method - 1] + padRight(shown, 20);
}

void askDateAndAmount(Date& datePaid, Money& paid) {
    con().say(13, 12, "Date paid  :");
    con().say(14, 12, "Amount     :");
    FieldInput f;
    f.date(13, 26, datePaid).number(14, 26, paid, kMoneyPicture, [&] { return paid >= 0; });
    f.read();
}

// Without a firm of the bill's name: true when the user goes on without one.
bool ignoreMissingFirm() {
    con().tone(200, 10);
    window(10, 10, 16, 70);
    con().say(12, 12, "No Payable Firm found for this bill.");
    con().say(13, 12, "Ignore Firm and process bill?");
    const int c = promptMenu(
        {{13, 43, " Yes ", "Process this bill and ignore any Payable Firm information"},
         {13, 48, " No ", "This bill requires that a Firm balance be present to deduct. Cancel!"}},
        2);
    if (c == 1) return true;
    window(10, 10, 16, 50, 90);
    con().say(12, 12, "Could not lock record");
    con().waitKey();
    con().clear();
    return false;
}

// Shows the firms of the name one by one until one is taken with Yes.
std::uint32_t pickFirm(Table& firms, const std::string& name) {
    int highlight = 1;
    for (;;) {
        con().say(12, 12, "Firm   : " + firms.str("CREDITFIRM"));
        con().say(13, 12, "Account: " + firms.str("ACCOUNT"));
        con().say(14, 12, "Balance: ");
        con().say(14, 21, moneyPicture(firms.num("BALANCE"), kMoneyPicture));
        // The highlight rests on the last choice (Esc chose none).
        highlight = promptMenu(
            {{16, 15, " Yes ", "This is the Firm where the bill will be deducted from"},
             {16, 20, " Next ", "Show me another Firm with the same name             "}},
            highlight);
        if (highlight == 1) return firms.recno();
        nextFirm(firms, name);
    }
}

// The firm record the payment lowers, 0 for none; nothing when the user
// gives up on a bill without a firm.
std::optional<std::uint32_t> chooseFirm(Table& firms, const std::string& name) {
    const bool haveFirm = firstFirm(firms, name);
    if (!haveFirm && !ignoreMissingFirm()) return std::nullopt;
    window(10, 10, 18, 70);
    return haveFirm ? pickFirm(firms, name) : 0;
}

// What a recorded payment did to its firm.
struct FirmAfter {
    bool reduced = false;
    Money balance = 0;
};

// Asks what a partial payment leaves, then writes the payment as one whole
// operation and shows what it did. The bill is billRec, locked again here.
FirmAfter settle(const BillTables& tables, std::uint32_t billRec, const BillRecord& bill,
                 store::Payment pay, std::uint32_t firmRec) {
    Table& bills = tables.bills;
    Table& firms = tables.firms;
    if (!VX7RECLOCK(bills)) {
        con().qout("Could not lock record");
        return {};
    }
    if (partialPayment(bill.amount, pay.paid)) pay.answer = askCarryOver();
    const PaymentOutcome out = paymentOutcome(bill.amount, pay.paid, pay.answer);
    if (out.billClosed) con().say(10, 17, out.status);
    if (pay.answer == CarryAnswer::Split) pay.nextDue = askNextDue(pay.nextDue);

    // Whole or not at all: the firm's lock comes first, with the busy
    // dialog; giving up there records nothing.
    if (firmRec && out.billClosed) {
        firms.go(firmRec);
        if (!VX7RECLOCK(firms)) {
            notRecorded("The firm is in use at another station.");
            return {};
        }
    }
    const store::PaymentResult res =
        store::payBill(bills, billRec, tables.closed, firmRec ? &firms : nullptr, firmRec, pay);
    if (res.outcome == store::Outcome::AppendBusy) {
        // Nothing of the payment was written.
        con().qout("Net error");
        endProgram();
    }
    if (!res.ok()) {
        notRecorded(res.why);
        return {};
    }
    if (!out.billClosed) return {};
    showPaid(out, pay.answer, pay.paid > bill.amount);
    // Step on from the new bill, which took the old one's place.
    bills.go(res.newBillRecno ? res.newBillRecno : billRec);
    return {res.firmReduced, res.firmBalance};
}

void offerFirmDeletion(Table& firms, std::uint32_t firmRec, const std::string& name) {
    con().tone(100, 5);
    con().say(1, 1, "PAID OFF!!!");
    con().say(3, 1, "According to the information you have entered, " + name);
    con().say(4, 1, "has been paid off!");
    con().say(6, 1, "Would you like to delete it from your PAYABLE FIRMS?");
    if (promptMenu({{6, 60, " Yes ", ""}, {6, 65, " No ", ""}}) != 1) return;
    firms.go(firmRec);
    if (VX7RECLOCK(firms)) {
        firms.deleteRec();
        firms.unlock();
    }
}

}  // namespace

void payBill(const BillTables& tables) {
    Table& bills = tables.bills;
    const std::uint32_t billRec = bills.recno();
    const Date today = con().today();
    if (!VX7RECLOCK(bills)) return endPayment(tables);
    // The amount due as the locked record holds it, not as last drawn: another
    // station may have changed it meanwhile.
    store::Payment pay{bills.num("AMOUNT"), today, "", CarryAnswer::NotAsked, today};

    const ScreenImage saved = con().saveScreen();
    const int method = askMethod();
    if (method == 0) return endPayment(tables);
    pay.payId = askPayId(method);
    askDateAndAmount(pay.datePaid, pay.paid);

    bills.put("DATEPAID", Value(pay.datePaid));
    const BillRecord bill = BillRecord::read(bills);
    const std::string firmName = trimRight(bill.firm);
    const std::optional<std::uint32_t> firmRec = chooseFirm(tables.firms, firmName);
    if (!firmRec) return endPayment(tables);

    const FirmAfter firm = settle(tables, billRec, bill, pay, *firmRec);
    con().waitKey();
    con().restoreScreen(saved);
    con().clear();
    if (firm.reduced && firm.balance <= 0) offerFirmDeletion(tables.firms, *firmRec, firmName);
    endPayment(tables);
}

}  // namespace dk
