// Run mode CHECK: at every login (or boot) mark the bills falling due or
// overdue, show or print them, and end.
#include "screens/check.h"

#include "store/due.h"
#include "store/program.h"
#include "screens/billprint.h"
#include "store/due_bills.h"
#include "store/netuse.h"
#include "store/saved_vars.h"
#include "console/console.h"
#include "dbf/table.h"
#include "os/files.h"
#include "os/printer.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

namespace {

const char* const kIdentLine = "A personal bill tracker";

// Rows the display list may use before it pages; the row after them stays
// free for the key prompt.
constexpr int kListRows = 23;

enum class Output { Display, Print };

Output chooseOutput(const Settings& settings) {
    auto& c = con();
    c.clear();
    c.say(1, VX7YCENTER("DUEKEEP!"), "DUEKEEP!");
    c.say(2, VX7YCENTER(kIdentLine), kIdentLine);
    c.say(5, 1, "Will now check for payments due in " + numTrim(settings.warnDays ? settings.warnDays->cents : 0, 0) + " days.");
    const std::vector<Prompt> prompts = {
        {8, 1, " Display list ", "Display bills due on screen"},
        {9, 1, " Print list   ", "Print bills due to printer"},
        {10, 1, " Test printer ", "Check if printer is ready print"},
    };
    for (;;) {
        const int choice = promptMenu(prompts, 3);
        if (choice != 3) return choice == 2 ? Output::Print : Output::Display;
        const bool ready = Printer::instance().ready();
        c.setColor("G+");
        c.say(6, 1, ready ? "Printer is ready.    " : "Printer is not ready.");
        c.setColor("W");
        c.pauseMs(3000);
        c.say(6, 1, std::string(27, ' '));
    }
}

}  // namespace

void dueBillsCheck() {
    auto& c = con();
    const std::optional<BillTables> tables = openBillTables();
    if (!tables) endProgram(kExitFailed);

    if (!fileExists(kSettingsFile)) {
        c.clear();
        c.say(1, 1, "The setup file is missing.  Go to Setup to create a new one.");
        pressAnyKey();
        closingCleanup();
        endProgram(kExitFailed);
    }
    Settings settings;
    try {
        settings = loadSettings(hostPath(kSettingsFile).value_or(kSettingsFile));
    } catch (const std::runtime_error& e) {
        c.clear();
        c.say(1, 1, e.what());
        pressAnyKey();
        closingCleanup();
        endProgram(kExitFailed);
    }

    const Output out = chooseOutput(settings);
    const int warnDays = settings.days();
    const Date today = c.today();
    auto& printer = Printer::instance();

    Table& bills = tables->bills;
    const std::vector<DueBill> due = findDueBills(bills, today, warnDays);
    int count = 0;
    // The print run starts with the first due bill, so that nothing due
    // sends nothing to the printer, not even an empty job.
    bool printing = false;
    PrintRun run;
    if (out == Output::Display) c.clear();

    for (const DueBill& b : due) {
        if (!markDueBill(bills, b, today, warnDays)) continue;
        if (out == Output::Print) {
            if (!printing) {
                printing = true;
                printer.begin();
            }
            BILLPRINT(bills, run);
        } else {
            // More due bills than the screen holds: page the list.
            if (count > 0 && count % kListRows == 0) {
                c.say(kListRows, 0, "More bills due - press any key");
                c.waitKey();
                c.clear();
            }
            const int row = count % kListRows;
            c.say(row, 1, trimRight(bills.str("CREDITFIRM")));
            const FieldDef* amount = nullptr;
            for (const auto& f : bills.fields())
                if (f.name == "AMOUNT") amount = &f;
            c.say(row, 40, numText(bills.num("AMOUNT"), amount ? amount->width : 12, 2));
            c.say(row, 60, bills.date("DUEDATE").text());
        }
        ++count;
    }

    bool printed = true;
    if (out == Output::Print) {
        if (printer.active()) printed = printer.end();
        c.clearRect(24, 0, 24, 79);
        c.say(24, 0, "Press any key");
    } else {
        c.qout("Press any key");
    }
    c.waitKey();
    closingCleanup();
    endProgram(printed ? kExitOk : kExitFailed);
}

}  // namespace dk
