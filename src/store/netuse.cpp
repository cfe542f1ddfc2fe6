#include "store/netuse.h"

#include <cstdio>

#include "console/console.h"
#include "core/contract.h"
#include "dbf/table.h"
#include "store/operations.h"
#include "store/tables.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

namespace {

// A table or index file that is missing or damaged is not busy: no retry
// helps. Said on the next screen line, above what the caller says next.
void sayFileProblem(char area, const TableError& e) {
    db().close(area);
    con().qout(e.what());
}

}  // namespace

Table* VX7NETUSE(char area, const std::string& file, bool exclusive, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        try {
            if (Table* t = db().use(area, file, exclusive)) return t;
        } catch (const TableError& e) {
            sayFileProblem(area, e);
            return nullptr;
        }
        // Give the other station a second; a key cuts the wait short and is dropped.
        con().inkey(1.0);
    }
    return nullptr;
}

void VX7NOUSE(const std::string& label) {
    const ScreenImage saved = con().saveScreen();
    VX7FILLWIN(10, 10, 14, 59, 176, 1);
    con().say(12, 12, "Busy File: " + label);
    con().waitKey();
    con().restoreScreen(saved);
}

namespace {

std::string attemptText(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d", n);
    return buf;
}

// A record deleted at another station can never be locked for a change:
// say so once instead of offering retries that cannot succeed.
void recordGone() {
    const ScreenImage saved = con().saveScreen();
    VX7FALLWIN(10, 10, 14, 56, 10, 176, 1);
    con().say(12, 12, "REMOVED AT ANOTHER STATION !");
    promptMenu({{12, 46, " OK ", ""}}, 1);
    con().restoreScreen(saved);
}

// A write refused because another station changed the record since it was read.
void recordChanged() {
    const ScreenImage saved = con().saveScreen();
    VX7FALLWIN(10, 10, 15, 64, 10, 176, 1);
    con().say(12, 12, "CHANGED AT ANOTHER STATION !");
    con().say(13, 12, "What you typed was not saved.");
    promptMenu({{13, 56, " OK ", ""}}, 1);
    con().restoreScreen(saved);
}

}  // namespace

bool VX7RECLOCK(Table& t) {
    if (t.rlock()) return true;
    if (t.deleted()) {
        recordGone();
        return false;
    }

    const ScreenImage saved = con().saveScreen();
    const std::vector<Prompt> menu = {
        {12, 19, " RE-TRY ", " TRY TO WRITE RECORD AGAIN "},
        {12, 27, " QUIT ", " IGNORE CHANGES - RETURN OF MAIN SCREEN"},
    };
    for (;;) {
        VX7FALLWIN(10, 10, 14, 56, 10, 176, 1);
        con().say(12, 12, "BUSY !:");
        con().say(12, 34, "TRIES:");
        if (promptMenu(menu, 1) != 1) return false;  // QUIT or Esc: dialog stays drawn
        bool locked = false;
        for (int n = 1; n <= 10; ++n) {
            con().say(12, 40, attemptText(n));
            locked = t.rlock();
        }
        if (locked) break;
        if (t.deleted()) {  // removed while we retried
            con().restoreScreen(saved);
            recordGone();
            return false;
        }
    }

    con().restoreScreen(saved);
    const ScreenImage again = con().saveScreen();
    VX7FALLWIN(10, 10, 14, 34, 10, 176, 1);
    con().say(12, 12, "CLEAR ! TRY NOW !");
    promptMenu({{12, 29, "OK", ""}}, 1);
    con().restoreScreen(again);
    return true;
}

bool writeEdit(Table& t, const std::string& before, const std::string& after,
               const std::vector<std::string>& fields) {
    expects(t.exclusive() || t.isLocked(), "writeEdit", "this station holds the record's lock");
    const store::Result r = store::changeFields(t, t.recno(), before, after, fields);
    if (r.outcome == store::Outcome::Changed) recordChanged();
    if (r.outcome == store::Outcome::Gone) recordGone();
    return r.ok();
}

Table* openShared(const TableDef& def) {
    Table* t = VX7NETUSE(def.area, def.file, false, 5);
    if (!t) return nullptr;
    t->clearIndexes();
    try {
        t->setIndex(def.mainIndex, def.mainKey);  // a lost or damaged index file is rebuilt
    } catch (const TableError& e) {
        sayFileProblem(def.area, e);  // not even rebuilt (a read-only directory)
        return nullptr;
    }
    return t;
}

std::optional<BillTables> openBillTables() {
    for (const TableDef* def : {&closedTable(), &firmsTable(), &billsTable()}) {
        if (openShared(*def)) continue;
        const std::string file = def->file;
        con().qout("File busy - " + file.substr(0, file.find('.')));  // "File busy - CARDS"
        con().waitKey();
        return std::nullopt;
    }
    return BillTables{*db().area(billsTable().area), *db().area(firmsTable().area),
                      *db().area(closedTable().area)};
}

void closeBillTables() {
    for (const TableDef* def : {&billsTable(), &firmsTable(), &closedTable()}) db().close(def->area);
}

Table& subjectsInUse() {
    Table* t = db().area(subjectsTable().area);
    if (!t) throw TableError("the subjects table is not open");
    return *t;
}

}  // namespace dk
