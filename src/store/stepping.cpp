/*
 * Moves a table's record pointer one step either way, wrapping at the ends with a tone, and runs
 * the delete dialog, which marks the current record and then steps forward as FF does.
 */
#include "store/stepping.h"

#include "store/netuse.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

bool VX7VIEW(Table& t) {
    t.skip(1);
    if (t.eof() || t.bof()) {
        con().tone(40, 5);
        t.goTop();
        return true;
    }
    return false;
}

bool VX7BACKUP(Table& t) {
    t.skip(-1);
    if (t.bof() || t.eof()) {
        con().tone(100, 5);
        t.goBottom();
        return true;
    }
    return false;
}

bool VX7DELETE(Table& t) {
    // Put back only after the step onward, so the dialog leaves the screen as it found it.
    const ScreenImage saved = con().saveScreen();
    VX7FALLWIN(10, 25, 16, 40, 100, 176, 2);
    con().say(10, 29, "DELETE");
    // Only answer 1, the Yes item listed first, deletes; any other answer keeps the record.
    const int answer = promptMenu({{12, 30, " Yes ", ""}, {14, 30, " No  ", ""}}, 1);
    VX7FALLWIN(8, 10, 12, 34, 100, 176, 1);
    if (answer == 1) {
        con().say(10, 12, "RECORD DELETED");
        // At the end of the table there is no record to mark.
        if (!t.eof() && VX7RECLOCK(t)) {
            t.deleteRec();
            t.unlock();
        }
    } else {
        con().say(10, 12, "NOT DELETED");
    }
    promptMenu({{10, 28, " OK ", ""}}, 1);
    VX7VIEW(t);
    con().restoreScreen(saved);
    return true;
}

}  // namespace dk
