#include "screens/payment.h"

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

}  // namespace

void payBill(const BillTables& tables) {
    Table& bills = tables.bills;
    Table& firms = tables.firms;
    const std::uint32_t billRec = bills.recno();
    const Date today = con().today();
    Date datePaid = today;

    if (!VX7RECLOCK(bills)) {
        endPayment(tables);
        return;
    }
    // The amount due as the locked record holds it, not as last drawn: another
    // station may have changed it meanwhile.
    Money paid = bills.num("AMOUNT");

    const ScreenImage saved = con().saveScreen();
    window(10, 10, 16, 54);
    con().say(12, 12, "Paid by:");
    const int method = promptMenu(
        {{12, 22, " Check ", "Select this if you paid the bill using a check"},
         {12, 29, " Credit ", "Select this if you paid the bill using a credit card"},
         {12, 37, " Other ", "Select this if you paid the bill using cash or trade"},
         {12, 44, " Cancel ", "Do not perform and return to database"}});
    if (method == 0 || method == 4) {
        endPayment(tables);
        return;
    }

    window(10, 10, 16, 50);
    static const char* const labels[] = {"Check number: ", "Name of card: ", "Other       : "};
    static const char* const prefixes[] = {"Check - ", "Credit Card - ", "Other - "};
    const std::string label = labels[method - 1];
    con().say(12, 12, label);
    // The picture covers the first positions of the 20-position reference;
    // the rest stays blank.
    std::string shown(method == 1 ? 6 : 16, ' ');
    const std::string picture = method == 1 ? std::string(6, '#') : std::string(16, '!');
    {
        FieldInput f;
        f.text(12, 12 + int(label.size()) + 1, shown, picture);
        f.read();
    }
    const std::string payId = prefixes[method - 1] + padRight(shown, 20);

    con().say(13, 12, "Date paid  :");
    con().say(14, 12, "Amount     :");
    {
        FieldInput f;
        f.date(13, 26, datePaid).number(14, 26, paid, kMoneyPicture, [&] { return paid >= 0; });
        f.read();
    }

    bills.put("DATEPAID", Value(datePaid));
    const BillRecord bill = BillRecord::read(bills);
    const std::string firmName = trimRight(bill.firm);

    bool haveFirm = firstFirm(firms, firmName);
    if (!haveFirm) {
        con().tone(200, 10);
        window(10, 10, 16, 70);
        con().say(12, 12, "No Payable Firm found for this bill.");
        con().say(13, 12, "Ignore Firm and process bill?");
        const int c = promptMenu(
            {{13, 43, " Yes ", "Process this bill and ignore any Payable Firm information"},
             {13, 48, " No ", "This bill requires that a Firm balance be present to deduct. Cancel!"}},
            2);
        if (c != 1) {
            window(10, 10, 16, 50, 90);
            con().say(12, 12, "Could not lock record");
            con().waitKey();
            con().clear();
            endPayment(tables);
            return;
        }
    }

    window(10, 10, 18, 70);
    std::uint32_t firmRec = 0;
    if (haveFirm) {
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
            if (highlight == 1) break;
            nextFirm(firms, firmName);
        }
        firmRec = firms.recno();
    }

    bool reduced = false;
    Money firmBalance = 0;
    if (!VX7RECLOCK(bills)) {
        con().qout("Could not lock record");
    } else {
        store::Payment pay{paid, datePaid, payId, CarryAnswer::NotAsked, today};
        if (partialPayment(bill.amount, paid)) pay.answer = askCarryOver();
        const PaymentOutcome out = paymentOutcome(bill.amount, paid, pay.answer);
        if (out.billClosed) con().say(10, 17, out.status);
        if (pay.answer == CarryAnswer::Split) pay.nextDue = askNextDue(today);

        // Whole or not at all: the firm's lock comes first, with the busy
        // dialog; giving up there records nothing.
        bool firmLocked = true;
        if (firmRec && out.billClosed) {
            firms.go(firmRec);
            firmLocked = VX7RECLOCK(firms);
        }
        if (!firmLocked) {
            notRecorded("The firm is in use at another station.");
        } else {
            const store::PaymentResult res =
                store::payBill(bills, billRec, tables.closed, firmRec ? &firms : nullptr, firmRec, pay);
            if (res.outcome == store::Outcome::AppendBusy) {
                // Nothing of the payment was written.
                con().qout("Net error");
                endProgram();
            }
            if (!res.ok()) {
                notRecorded(res.why);
            } else if (out.billClosed) {
                showPaid(out, pay.answer, paid > bill.amount);
                reduced = res.firmReduced;
                firmBalance = res.firmBalance;
                // Step on from the new bill, which took the old one's place.
                bills.go(res.newBillRecno ? res.newBillRecno : billRec);
            }
        }
    }

    con().waitKey();
    con().restoreScreen(saved);
    con().clear();

    if (reduced && firmBalance <= 0) {
        con().tone(100, 5);
        con().say(1, 1, "PAID OFF!!!");
        con().say(3, 1, "According to the information you have entered, " + firmName);
        con().say(4, 1, "has been paid off!");
        con().say(6, 1, "Would you like to delete it from your PAYABLE FIRMS?");
        const int c = promptMenu({{6, 60, " Yes ", ""}, {6, 65, " No ", ""}});
        if (c == 1) {
            firms.go(firmRec);
            if (VX7RECLOCK(firms)) {
                firms.deleteRec();
                firms.unlock();
            }
        }
    }

    endPayment(tables);
}

}  // namespace dk
