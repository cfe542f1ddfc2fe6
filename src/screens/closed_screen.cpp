// Closed bills: the history of payments in CLOSEOUT.DKT, one record at a
// time, with stepping, correction, deletion, printing by due date and the
// total paid.
#include "screens/closed_screen.h"

#include <optional>
#include <string>
#include <vector>

#include "store/bill_record.h"
#include "screens/billprint.h"
#include "screens/bills_screen.h"
#include "screens/picklists.h"
#include "store/netuse.h"
#include "store/stepping.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"
#include "widgets/questions.h"

namespace dk {

namespace {

// Values follow the order of closedMenu, since promptMenu's result is compared against them; 0
// means the menu was left.
enum Action { FF = 1, REW, EDIT, DEL, REPORTS, TOTAL };

// Built once on first call and returned by reference on each redraw.
const std::vector<Prompt>& closedMenu() {
    static const std::vector<Prompt> menu = {
        {21, 1, " FF ", "Advance forward in database"},
        {21, 5, " REW ", "Move backwards in database"},
        {21, 10, " Edit ", "Make changes to a bill"},
        {21, 16, " Delete ", "Erase a bill"},
        {21, 24, " Reports ", "Print reports to the printer"},
        {21, 33, " Total ", "Totals Bill"},
    };
    return menu;
}

// Frame and labels use the scheme VX7COLORS sets; the record's values are then drawn in G+/B over
// it.
void drawClosed(const Table& t) {
    Console& c = con();
    c.setColor("W/B");
    c.boxSingle(4, 0, 18, 15);
    for (int r : {6, 10, 12, 15}) c.boxSingle(r, 1, r, 14);
    c.boxSingle(5, 60, 8, 60);

    VX7COLORS();
    c.boxSingle(1, 0, 3, 79);
    c.boxSingle(20, 1, 20, 78);
    c.boxSingle(22, 1, 22, 78);
    c.say(2, 36, "CLOSED BILLS");
    c.say(5, 2, "Name on bill");
    c.say(5, 49, "Date Due");
    c.say(6, 49, "Date Paid");
    c.say(7, 49, "Amount Paid");
    c.say(8, 49, "Bill Due");
    c.say(8, 2, "Rat Firm");
    c.say(9, 2, "Account #");
    c.say(11, 2, "Subject");
    c.say(13, 2, "Status");
    c.say(14, 2, "Paid Status");
    c.say(14, 17, t.str("PAIDSTAT"));
    c.say(16, 2, "To be paid by");
    c.say(17, 2, "Notes        ");

    c.setColor("G+/B");
    c.say(5, 17, t.str("NAME"));
    c.say(5, 62, t.date("DUEDATE").text());
    c.say(6, 62, t.date("DATEPAID").text());
    c.say(7, 62, moneyPicture(t.num("AMOUNT"), kMoneyPicture));
    c.say(8, 62, moneyPicture(t.num("BILLAMOUNT"), kMoneyPicture));
    c.say(8, 17, t.str("CREDITFIRM"));
    c.say(9, 17, t.str("ACCOUNT"));
    c.say(11, 17, t.str("SUBJECT"));
    c.say(13, 17, t.str("STATUS") + " " + t.str("PAYID"));
    c.say(16, 17, t.str("PAIDBY"));
    c.say(17, 17, t.str("NOTES"));
}

// Byte length of the value as read, used as the input width so an edit cannot grow a field beyond
// what the record holds.
int widthOf(const std::string& s) { return int(s.size()); }

void editClosed(Table& closed, Table& firms, Table& subjects, PickMemory& picks) {
    Console& c = con();
    // At the end of the table there is no record to correct.
    if (closed.eof()) return;
    // A refusal here lets the input go on; the lock is asked for again before writing.
    if (!VX7RECLOCK(closed) && closed.deleted()) return;  // removed elsewhere: said so
    // A working copy of the record's fields; nothing reaches the table until the write at the end.
    BillRecord e = BillRecord::read(closed);
    // What the copies were taken from: the write checks it still stands.
    const std::string read = closed.image();

    {
        FieldInput in;
        in.text(5, 17, e.name, "", widthOf(e.name));
        in.date(5, 62, e.due);
        in.date(6, 62, e.datePaid);
        in.number(7, 62, e.amount, kMoneyPicture);
        in.read();
        // The scheme is reset after input, and show redraws the entered values in it.
        VX7COLORS();
        in.show();
    }

    c.cursorOn(false);
    // The firm picker is started from the record's stored firm rather than from the name just
    // typed, and runs with the cursor hidden.
    const FirmHandBack firm = FIRMSCAN(firms, closed.str("CREDITFIRM"), picks);
    // Padding to the old length keeps each field at its stored width, which widthOf then uses for
    // the next input.
    e.firm = padRight(firm.firm, e.firm.size());
    e.account = padRight(firm.account, e.account.size());
    e.balance = firm.balance;
    c.cursorOn(true);

    {
        FieldInput in;
        in.text(8, 17, e.firm, "", widthOf(e.firm));
        in.text(9, 17, e.account, "", widthOf(e.account));
        in.read();
        in.show();
    }

    const std::string picked = GETSUBJECT(subjects, e.subject, picks);
    c.cursorOn(true);
    e.subject = padRight(picked, e.subject.size());

    {
        FieldInput in;
        in.text(11, 17, e.subject, "", widthOf(e.subject));
        in.text(16, 17, e.paidBy, "", widthOf(e.paidBy));
        in.text(17, 17, e.notes, "", widthOf(e.notes));
        in.read();
    }

    // The lock is asked for again here; writeEdit gets the image taken before input, so it can
    // tell whether the record still stands as read.
    if (VX7RECLOCK(closed)) {
        writeEdit(closed, read, e.editedImage(closed, read), BillRecord::editedFields());
        closed.unlock();
    }
}

// Sums AMOUNT over every record from the top, so the table is left at the first record rather than
// where the screen stood.
void totalClosed(Table& t) {
    Console& c = con();
    const ScreenImage saved = c.saveScreen();
    c.clear();
    c.say(1, 1, "Bill Totals");
    Money sum = 0;
    for (t.goTop(); !t.eof(); t.skip(1)) sum += t.num("AMOUNT");
    c.say(1, 1, "Total amount of bills in database is ");
    c.say(1, 40, moneyPicture(sum, kMoneyPicture));
    c.waitKey();
    c.restoreScreen(saved);
    t.goTop();
}

}  // namespace

void CLOSED() {
    Console& c = con();
    c.clear();
    const std::optional<BillTables> tables = openBillTables();
    if (!tables) return;
    c.clear();
    // Only checks that the settings file loads; the settings themselves are not used on this
    // screen.
    if (!loadBillSettings()) return;
    PickMemory picks;
    Table& closed = tables->closed;
    c.setColor("W/B");
    c.clear();

    int choice = FF;
    for (;;) {
        drawClosed(closed);
        const int k = promptMenu(closedMenu(), choice);
        VX7COLORS();
        c.clearRect(24, 0, 24, 79);
        if (k == 0) break;
        // The last action chosen stays highlighted when the menu comes back.
        choice = k;
        switch (k) {
        case FF: VX7VIEW(closed); break;
        case REW: VX7BACKUP(closed); break;
        case EDIT: editClosed(closed, tables->firms, subjectsInUse(), picks); break;
        case DEL: VX7DELETE(closed); break;
        // No Continue question here, only the printer check; the table and screen come back as
        // they were.
        case REPORTS: printByDueDate(closed, false); break;
        case TOTAL: totalClosed(closed); break;
        default: break;
        }
    }
    closeBillTables();
    c.setColor("W/R");
    c.clear();
}

}  // namespace dk
