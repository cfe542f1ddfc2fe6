// Bill print-out: one block of eleven lines per bill, four blocks a page,
// each page headed by three centred lines. The shared printer row Y carries
// the page position from one block to the next.
#include "screens/billprint.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "dbf/table.h"
#include "os/printer.h"
#include "widgets/ui.h"
#include "widgets/printer_check.h"
#include "widgets/questions.h"
#include "widgets/windows.h"

namespace dk {

namespace {

constexpr const char* kBanner = "DUEKEEP! Bill Tracker - by the DUEKEEP! team";

std::string dateField(const Table& t, const char* name) { return t.date(name).text(); }

}  // namespace

bool BILLPRINT(const Table& t, PrintRun& run) {
    Printer& p = Printer::instance();
    int y = run.row;
    if (y > PrintRun::kLastStart) {
        y = 2;
        p.say(y, VX7YCENTER("DUEKEEP!"), "DUEKEEP!");
        p.say(y + 1, 27, kBanner);
        p.say(y + 2, VX7YCENTER("Bills Due"), "Bills Due");
        y += 4;
    }
    const int r = y;
    p.say(r, 2, "Name on bill  :  " + t.str("NAME"));
    p.say(r + 1, 2, "Date Due      :  " + dateField(t, "DUEDATE"));
    p.say(r + 2, 2, "Date Paid     :  " + dateField(t, "DATEPAID"));
    p.say(r + 2, 40, "Pay method/#: " + t.str("PAYID"));
    p.say(r + 3, 2, "Amount Due    :  ");
    p.say(r + 3, 19, moneyPicture(t.num("BALANCE"), kMoneyPicture));
    p.say(r + 3, 40, "Amount paid:");
    p.say(r + 3, 53, moneyPicture(t.num("BILLAMOUNT"), kMoneyPicture));
    p.say(r + 4, 2, "Credit Firm   :  " + t.str("CREDITFIRM"));
    p.say(r + 5, 2, "Account #     :  " + t.str("ACCOUNT"));
    p.say(r + 6, 2, "Subject       :  " + t.str("SUBJECT"));
    p.say(r + 7, 2, "Status        :  " + t.str("STATUS"));
    p.say(r + 8, 2, "Paid Status   :  " + t.str("PAIDSTAT"));
    p.say(r + 9, 2, "To be paid by :  " + t.str("PAIDBY"));
    p.say(r + 10, 2, "Notes         :  " + t.str("NOTES"));
    run.row = y + 14;
    return true;
}

namespace {

// Where a table stood: on a record, or past the last one.
struct Spot {
    bool atEnd;
    std::uint32_t rec;
};

Spot remember(const Table& t) { return {t.eof(), t.recno()}; }

void returnTo(Table& t, const Spot& s) {
    if (s.atEnd) {
        t.goBottom();
        if (!t.eof()) t.skip(1);
    } else {
        t.go(s.rec);
    }
}

// The "Print Bills" range screen; both dates start at today.
void askDueRange(Date& from, Date& to) {
    Console& c = con();
    from = c.today();
    to = from;
    c.say(1, 1, "Print Bills");
    c.say(3, 1, "Print bills with Due Dates from:");
    c.say(4, 1, std::string(29, ' ') + "To:");
    FieldInput in;
    in.date(3, 33, from).date(4, 33, to);
    in.read();
}

// One block for every bill of the table, from the top, due within
// from..to; page breaks are left to BILLPRINT.
void printDueBetween(Table& t, Date from, Date to) {
    Printer& p = Printer::instance();
    if (!p.begin()) return;
    PrintRun run;
    for (t.goTop(); !t.eof(); t.skip(1)) {
        const Date due = t.date("DUEDATE");
        if (due >= from && due <= to) BILLPRINT(t, run);
    }
    p.eject();
    p.end();
}

}  // namespace

void printByDueDate(Table& t, bool askFirst) {
    Console& c = con();
    const ScreenImage saved = c.saveScreen();
    c.clear();
    Date from, to;
    askDueRange(from, to);

    // Come back to the bill the screen showed, or to the end when it showed none.
    const Spot spot = remember(t);
    if ((!askFirst || VX7ASK(2) == 1) && VX7CHKPRN(2)) printDueBetween(t, from, to);
    returnTo(t, spot);
    c.restoreScreen(saved);
}

void billReports(Table& bills) { printByDueDate(bills, true); }

}  // namespace dk
