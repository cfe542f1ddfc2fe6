// The bills screen: one open bill at a time with its twelve actions, and the
// late-payment scan run on every entry.
#include "screens/bills_screen.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "screens/billprint.h"
#include "screens/entry.h"
#include "screens/payment.h"
#include "screens/totals.h"
#include "store/due_bills.h"
#include "store/netuse.h"
#include "store/saved_vars.h"
#include "store/stepping.h"
#include "store/due.h"
#include "console/console.h"
#include "dbf/table.h"
#include "os/files.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// Marks the bills falling due or overdue; returns how many it counted.
// The text is shown before the pass, which can take a while on a big table.
int lateScan(Table& t, Date today, int warnDays) {
    con().say(1, 1, "Looking for late payments.......");
    con().flush();
    const std::vector<DueBill> due = findDueBills(t, today, warnDays);
    // Counted even when the user gives up on a busy bill.
    markDueBills(t, due, today, warnDays);
    return int(due.size());
}

void drawScreen(const Table& t, Date today, int warnDays) {
    con().setColor("W/R");
    con().boxSingle(4, 0, 18, 15);
    for (int r : {6, 10, 12, 15}) con().boxSingle(r, 1, r, 14);
    con().boxSingle(4, 49, 7, 60);
    con().boxSingle(1, 0, 3, 79);
    con().say(2, 30, "DUEKEEP");
    con().boxSingle(19, 1, 19, 78);
    con().boxSingle(22, 1, 22, 78);
    con().say(5, 2, "Name on Bill");
    con().say(5, 50, "Date Due");
    con().say(6, 50, "Amount Due");
    con().say(8, 2, "Payable Firm");
    con().say(9, 2, "Account #");
    con().say(11, 2, "Subject");
    con().say(13, 2, "Status");
    con().say(14, 2, "Paid Status");
    con().say(16, 2, "To be paid by");
    con().say(17, 2, "Notes        ");

    const bool blink = dueState(t.date("DUEDATE"), today, warnDays) != nullptr;
    con().sayAttr(14, 17, t.str("PAIDSTAT"), colorToAttr(blink ? "W*/R" : "W/R"));

    con().setColor("GR+/R");
    con().say(5, 17, t.str("NAME"));
    con().say(5, 62, t.date("DUEDATE").text());
    con().say(6, 62, moneyPicture(t.num("AMOUNT"), kMoneyPicture));
    con().say(8, 17, t.str("CREDITFIRM"));
    con().say(9, 17, t.str("ACCOUNT"));
    con().say(11, 17, t.str("SUBJECT"));
    con().say(13, 17, t.str("STATUS"));
    con().say(16, 17, t.str("PAIDBY"));
    con().say(17, 17, t.str("NOTES"));
}

const std::vector<Prompt> kMenu = {
    {20, 1, " FF ", "Advance forward in database"},
    {20, 5, " REW ", "Move backwards in database"},
    {20, 10, " Add ", "Add a bill"},
    {20, 15, " Edit ", "Make changes to a bill"},
    {20, 21, " Delete ", "Erase a bill"},
    {20, 29, " Reports ", "Print reports to the printer"},
    {20, 38, " Paid ", "Select this if you have paid or are going to pay this bill"},
    {20, 44, " Assign ", "Specify the person to whom you are assigning this bill"},
    {20, 52, " Balance ", "This allows you to change the balance due on this bill"},
    {20, 61, " Total ", "This will give you a total balance of all the bills in the database"},
    {21, 1, " Notes ", "Allow you to change the Notes for this bill"},
    {21, 8, " Spent ", "Check amount of $ spent on specific subjects or $ paid by your supporter(s)"},
};

enum Action { FF = 1, REW, ADD, EDIT, DELETE, REPORTS, PAID, ASSIGN, BALANCE, TOTAL, NOTES, SPENT };

// Assign and Notes: the lock is held while the user types.
void editTextField(Table& t, int row, const char* field) {
    if (!VX7RECLOCK(t)) return;
    std::string value = t.str(field);
    {
        FieldInput f;
        f.text(row, 17, value);
        f.read();
    }
    con().say(row, 17, value);
    t.put(field, Value(value));
    t.unlock();
}

// Balance: the lock is taken only for the write.
void editAmount(Table& t) {
    const std::string read = t.image();
    Money amount = t.num("AMOUNT");
    {
        FieldInput f;
        f.number(6, 62, amount, kMoneyPicture);
        f.read();
    }
    if (VX7RECLOCK(t)) {
        // Not over an amount another station wrote meanwhile (a payment).
        std::string mine = read;
        t.setField(mine, "AMOUNT", Value::num(amount));
        writeEdit(t, read, mine, {"AMOUNT"});
        t.unlock();
    }
}

// A bill removed at another station is not shown on as if it were there.
void leaveRemoved(Table& t) {
    if (t.eof() || !t.deleted()) return;
    t.skip(1);
    if (t.eof()) t.goTop();
}

}  // namespace

std::optional<Settings> loadBillSettings() {
    if (!fileExists(kSettingsFile)) {
        con().say(1, 1, "The setup file is missing.  Go to Setup to create a new one.");
        pressAnyKey();
        return std::nullopt;
    }
    try {
        // Found by the same case-blind lookup that found it above.
        return loadSettings(hostPath(kSettingsFile).value_or(kSettingsFile));
    } catch (const std::runtime_error& e) {
        // An unreadable settings file is reported like a missing one.
        con().say(1, 1, e.what());
        pressAnyKey();
        return std::nullopt;
    }
}

void CLBILLS() {
    con().clear();
    const std::optional<BillTables> tables = openBillTables();
    if (!tables) return;
    con().clear();
    const std::optional<Settings> settings = loadBillSettings();
    if (!settings) return;
    Table& bills = tables->bills;

    const Date today = con().today();
    const int warnDays = settings->days();
    PickMemory picks;
    const int count = lateScan(bills, today, warnDays);
    bills.goTop();

    if (count > 0) {
        con().clear();
        con().tone(200, 10);
        con().say(1, 1, "You have " + std::to_string(count) + " payments with Warnings!!!");
        con().say(3, 1, "These entries will have the status line");
        con().sayAttr(3, 41, "BLINKING.", colorToAttr("W*/R"));
        con().waitKey();
    }
    con().clear();

    int highlight = FF;
    for (;;) {
        drawScreen(bills, today, warnDays);
        const int choice = promptMenu(kMenu, highlight);
        con().setColor("W/R");
        con().clearRect(24, 0, 24, con().maxCol());
        if (choice == 0) break;
        highlight = choice == ADD ? EDIT : choice;

        // With no bill current, the actions on one bill have nothing to work on.
        const bool none = bills.eof();
        switch (choice) {
        case FF: VX7VIEW(bills); break;
        case REW: VX7BACKUP(bills); break;
        case ADD: billEntry(bills, tables->firms, subjectsInUse(), *settings, picks, true); break;
        case EDIT: if (!none) billEntry(bills, tables->firms, subjectsInUse(), *settings, picks, false); break;
        case DELETE: if (!none) VX7DELETE(bills); break;
        case REPORTS: billReports(bills); break;
        case PAID: if (!none) payBill(*tables); break;
        case ASSIGN: if (!none) editTextField(bills, 16, "PAIDBY"); break;
        case BALANCE: if (!none) editAmount(bills); break;
        case TOTAL: billTotal(bills); break;
        case NOTES: if (!none) editTextField(bills, 17, "NOTES"); break;
        case SPENT: billSpent(bills, tables->closed, subjectsInUse(), picks); break;
        }
        leaveRemoved(bills);
    }

    closeBillTables();
    con().clear();
}

}  // namespace dk
