#include "screens/entry.h"

#include "store/program.h"
#include "store/bill_record.h"
#include "store/due.h"
#include "screens/picklists.h"
#include "store/netuse.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

namespace {

// Start values of a new bill over the blank record just appended.
BillRecord newBill(const Table& t, Date today, const std::string& owner) {
    BillRecord b = BillRecord::read(t);
    b.name = padRight(owner, b.name.size());
    b.status = "BALANCE DUE";
    b.due = today;
    b.datePaid = Date();
    b.amount = 0;
    b.balance = 0;
    return b;
}

// The overstated-amount window; true to keep the amount as typed.
bool keepOverstated() {
    const ScreenImage saved = con().saveScreen();
    VX7FALLWIN(10, 1, 18, 78, 78, 255, 1);
    con().say(12, 4, "The amount you have specified is greater than the amount owed to the firm.");
    con().say(13, 4, "The bill should be less than or equal to the firm amount.");
    con().say(14, 4, "You may change the amount you have entered or keep the overstated amount.");
    const int c = promptMenu({{16, 4, " Enter new amount ", ""},
                              {16, 22, " Keep overstated amount ", ""}},
                             1);
    con().restoreScreen(saved);
    return c == 2;
}

// The amount choice between the firm's balance and the typed amount.
Money chooseAmount(const std::string& firm, Money firmBalance, Money amount) {
    const ScreenImage saved = con().saveScreen();
    VX7FALLWIN(10, 10, 15, 78, 78, 255, 1);
    con().say(12, 12, "Amount due for this bill?");
    con().say(12, 52, moneyPicture(firmBalance, kMoneyPicture));
    con().say(13, 52, moneyPicture(amount, kMoneyPicture));
    const int c = promptMenu(
        {{12, 39, " Complete  ", "The full amount of the money owed to the firm/creditor/etc.."},
         {13, 39, " Bill total ", "You specify the amount on the bill"}},
        firmBalance == amount ? 1 : 2);
    con().restoreScreen(saved);
    // Without a firm, or with nothing owed to it, the typed amount stands.
    if (c == 1 && !trimRight(firm).empty() && firmBalance != 0) return firmBalance;
    return amount;
}

// A blank bill appended for " Add "; a refused append ends the program.
BillRecord appendBill(Table& bills, const std::string& owner) {
    if (!bills.append()) {
        con().setColor("W");
        con().clear();
        con().qout("Error adding a new record to network");
        con().waitKey();
        closingCleanup();
        endProgram();
    }
    return newBill(bills, con().today(), owner);
}

// The firm from the pick list and its account as typed; the firm's balance.
Money takeFirm(BillRecord& b, Table& firms, const std::string& start, PickMemory& picks) {
    const FirmHandBack picked = FIRMSCAN(firms, start, picks);
    b.firm = padRight(picked.firm, 30);
    b.account = padRight(picked.account, 30);
    const Money firmBalance = picked.balance;
    b.balance = firmBalance;

    con().cursorOn(true);
    FieldInput f;
    f.text(8, 17, b.firm).text(9, 17, b.account);
    f.read();
    f.show();
    return firmBalance;
}

// The amount, not above the firm's balance unless the user keeps it so.
void takeAmount(BillRecord& b, Money firmBalance) {
    for (;;) {
        FieldInput f;
        f.number(6, 62, b.amount, kMoneyPicture, [&] { return b.amount >= 0; });
        f.read();
        if (b.amount <= firmBalance) break;
        if (keepOverstated()) break;
    }
    b.amount = chooseAmount(b.firm, firmBalance, b.amount);
    con().say(6, 62, moneyPicture(b.amount, kMoneyPicture));
}

// The subject from the pick list, then subject, payer and notes as typed.
void takeSubjectAndNotes(BillRecord& b, Table& subjects, PickMemory& picks) {
    b.subject = padRight(GETSUBJECT(subjects, b.subject, picks), 30);
    con().cursorOn(true);
    FieldInput f;
    f.text(11, 17, b.subject).text(16, 17, b.paidBy, std::string(30, '!')).text(17, 17, b.notes);
    f.read();
}

// Writes the entry over the bill as read, under its lock; a new bill also
// keeps its amount as the bill's original amount.
void writeBill(Table& bills, const BillRecord& b, const std::string& read, bool adding) {
    if (!VX7RECLOCK(bills)) return;
    std::string mine = b.editedImage(bills, read);
    std::vector<std::string> fields = BillRecord::editedFields();
    if (adding) {
        bills.setField(mine, "BILLAMOUNT", Value::num(b.amount));
        fields.push_back("BILLAMOUNT");
    }
    writeEdit(bills, read, mine, fields);
    bills.unlock();
}

}  // namespace

void billEntry(Table& bills, Table& firms, Table& subjects, const Settings& settings, PickMemory& picks,
               bool adding) {
    BillRecord b = adding ? appendBill(bills, settings.ownerName()) : BillRecord::read(bills);
    // What the copies were taken from: the write checks it still stands.
    std::string read = bills.image();

    // Held from here to the write; a refusal lets the entry go on and the
    // write asks again.
    const bool locked = VX7RECLOCK(bills);
    if (!locked && bills.deleted()) return;  // removed elsewhere: said so, nothing to edit
    // Another station may have changed the bill while this one waited in the
    // busy dialog: edit what the record holds now, not the copies drawn before.
    if (!adding && locked) {
        b = BillRecord::read(bills);
        read = bills.image();
    }

    {
        FieldInput f;
        f.text(5, 17, b.name).date(5, 62, b.due);
        f.read();
        f.show();
    }
    const Money firmBalance = takeFirm(b, firms, bills.str("CREDITFIRM"), picks);
    takeAmount(b, firmBalance);
    takeSubjectAndNotes(b, subjects, picks);

    const DueWarning w = dueWarning(con().today(), b.due, settings.days());
    b.paidStat = w.text;
    if (w.hz) con().tone(w.hz, w.ticks);
    writeBill(bills, b, read, adding);
}

}  // namespace dk
