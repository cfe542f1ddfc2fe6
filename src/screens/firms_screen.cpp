// Payable firms: one firm of CARDS.DKT at a time, with stepping, add, edit,
// delete, a printed list by name range and the grand balance.
#include "screens/firms_screen.h"

#include <cstdio>
#include <string>
#include <vector>

#include "store/netuse.h"
#include "store/stepping.h"
#include "widgets/field_copy.h"
#include "console/console.h"
#include "dbf/table.h"
#include "core/keys.h"
#include "os/printer.h"
#include "widgets/ui.h"
#include "widgets/printer_check.h"
#include "widgets/questions.h"
#include "widgets/windows.h"

namespace dk {

namespace {

enum Action { FF = 1, REW, ADD, EDIT, DEL, PRINT, BALANCE };

const std::vector<Prompt>& firmMenu() {
    static const std::vector<Prompt> menu = {
        {22, 5, " FF ", ""},
        {22, 9, " REW ", ""},
        {22, 14, " Add ", "Allows you to add a new payable firm."},
        {22, 19, " Edit ", "Allows you to modify information."},
        {22, 25, " Delete ", "Erases this entry"},
        {22, 33, " Print ", "Prints a list of firms to your printer."},
        {22, 40, " Balance ", "Sums all entries and supplies the grand total of money you owe."},
    };
    return menu;
}

void drawFirm(const Table& t) {
    Console& c = con();
    c.setColor("W+/R");
    c.boxSingle(1, 0, 3, 79);
    c.boxSingle(21, 0, 23, 78);
    c.say(2, 33, "FIRMS TO PAY");
    c.setColor("N/R");
    c.boxSingle(7, 1, 15, 19);
    c.boxSingle(7, 28, 15, 70);
    c.setColor("W+/R");
    c.say(8, 3, "Firm to pay  ");
    c.say(10, 3, "Balance       ");
    c.say(12, 3, "Account number");
    c.say(14, 3, "Interest rate ");
    c.setColor("G+/R");
    c.say(8, 30, t.str("CREDITFIRM"));
    c.say(10, 30, moneyPicture(t.num("BALANCE"), kMoneyPicture));
    c.say(12, 30, t.str("ACCOUNT"));
    c.say(14, 30, t.str("INT_RATE"));
}

// The firm stays locked from the start of the input until its fields are written.
void editFirm(Table& t) {
    // At the end of the table there is no firm to change.
    if (t.eof()) return;
    if (!VX7RECLOCK(t)) return;
    std::string name = t.str("CREDITFIRM");
    Money balance = t.num("BALANCE");
    std::string account = t.str("ACCOUNT");
    FieldCopy rate(t, "INT_RATE");
    {
        FieldInput in;
        in.text(8, 30, name, "", int(name.size()));
        in.number(10, 30, balance, kMoneyPicture);
        in.text(12, 30, account, "", int(account.size()));
        rate.addTo(in, 14, 30);
        in.read();
    }
    t.put("CREDITFIRM", Value(name));
    t.put("ACCOUNT", Value(account));
    t.put("BALANCE", Value::num(balance));
    rate.writeBack(t);
    t.unlock();
}

void addFirm(Table& t) {
    if (!t.append()) {
        con().qout("ERROR");
        pressAnyKey();
        return;
    }
    editFirm(t);
}

std::string pageText(int page) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d", page);
    return buf;
}

// Asks for the key range; false when the user leaves the "Print: " menu.
// " All data " gives no keys: every firm, whatever its name begins with.
bool askRange(std::string& low, std::string& high) {
    Console& c = con();
    c.clear();
    c.say(1, 1, "DUEKEEP Printing");
    c.say(4, 1, "Print: ");
    const int how = promptMenu({{4, 10, " All data       ", ""},
                                {5, 10, " Specified data ", "Specified by Alphabetical range"}},
                               1);
    if (how == 0) return false;
    if (how == 1) {
        low.clear();
        high.clear();
        return true;
    }
    low = std::string(40, ' ');
    high = std::string(40, ' ');
    const std::string caps(40, '!');
    c.say(8, 1, "Enter low key : ");
    c.say(9, 1, "Enter high key: ");
    // Each field follows its label after one blank column. A read that ends
    // with PgDn or Ctrl-W skips the check of the high key, so the range is
    // checked again after it.
    do {
        FieldInput in;
        in.text(8, 18, low, caps, 40);
        in.text(9, 18, high, caps, 40, [&] { return high >= low; });
        in.read();
    } while (high < low);
    return true;
}

void printFirms(Table& t) {
    Console& c = con();
    const ScreenImage saved = c.saveScreen();
    if (VX7ASK(2) != 1 || !VX7CHKPRN(2)) {
        c.restoreScreen(saved);
        return;
    }
    std::string low, high;
    if (!askRange(low, high)) {
        c.restoreScreen(saved);
        return;
    }
    low = trimRight(low);
    high = trimRight(high);
    const std::size_t lowLen = low.size();
    const std::size_t highLen = high.size();
    Money total = 0;
    int page = 0;
    c.say(12, 1, "Printing....");

    Printer& p = Printer::instance();
    if (p.begin()) {
        int y = 51;  // past the last row a block starts on: the first block heads a page
        const std::string today = c.today().text();
        // Every firm in name order, whichever was on the screen; the keys
        // are typed in capitals, so names are compared in capitals.
        for (t.goTop(); !t.eof(); t.skip(1)) {
            const std::string name = t.str("CREDITFIRM");
            const std::string key = upper(name);
            if (highLen > 0 && (key.substr(0, lowLen) < low || key.substr(0, highLen) > high)) continue;
            if (y > 50) {
                ++page;
                p.say(1, 3, "DUEKEEP");
                p.say(1, 50, today);
                p.say(1, 65, pageText(page));
                y = 5;
            }
            const Money balance = t.num("BALANCE");
            p.say(y, 3, "Firm to pay    :");
            p.say(y, 30, name);
            p.say(y + 1, 3, "Balance       :");
            p.say(y + 1, 30, moneyPicture(balance, kMoneyPicture));
            p.say(y + 2, 3, "Account number:");
            p.say(y + 2, 30, t.str("ACCOUNT"));
            p.say(y + 3, 3, "Interest rate :");
            p.say(y + 3, 30, t.str("INT_RATE"));
            y += 6;
            total += balance;
        }
        p.say(y, 3, "Grand total: ");
        p.say(y, 30, moneyPicture(total, kTotalPicture));
        t.goTop();
        p.eject();
        p.end();
    } else {
        t.goTop();
    }
    c.restoreScreen(saved);
}

void showBalance(Table& t) {
    Console& c = con();
    const ScreenImage saved = c.saveScreen();
    VX7FALLWIN(10, 10, 14, 44, 70, 176, 1);
    Money sum = 0;
    for (t.goTop(); !t.eof(); t.skip(1)) sum += t.num("BALANCE");
    c.say(12, 12, "Grand Balance:");
    c.say(12, 27, moneyPicture(sum, kTotalPicture));
    c.waitKey();
    c.restoreScreen(saved);
    t.goTop();
}

}  // namespace

void MYCARDS() {
    Console& c = con();
    c.clear();
    Table* firms = openShared(firmsTable());
    if (!firms) {
        c.qout("File busy");
        c.waitKey();
        return;
    }
    int choice = FF;
    for (;;) {
        drawFirm(*firms);
        const int k = promptMenu(firmMenu(), choice);
        if (k == 0) {
            c.clear();
            return;
        }
        choice = k;
        switch (k) {
        case FF: VX7VIEW(*firms); break;
        case REW: VX7BACKUP(*firms); break;
        case ADD:
            addFirm(*firms);
            choice = EDIT;
            break;
        case EDIT: editFirm(*firms); break;
        case DEL: VX7DELETE(*firms); break;
        case PRINT: printFirms(*firms); break;
        case BALANCE: showBalance(*firms); break;
        default: break;
        }
    }
}

}  // namespace dk
