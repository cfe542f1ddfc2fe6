#include "store/cleanup.h"

#include "app/program.h"
#include "store/netuse.h"
#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"

namespace dk {

namespace {

// Shared reopen of the subjects table in F; the program cannot go on without it.
void reopenSubjects() {
    const TableDef& s = subjectsTable();
    if (openShared(s.area, s.file, s.mainIndex)) return;
    VX7NOUSE("SUBJECT FILE");
    con().waitKey();
    db().closeAll();
    endProgram();
}

bool reopenOrStop(const TableDef& def, const char* busyText) {
    if (openShared(def.area, def.file, def.mainIndex)) return true;
    con().qout(busyText);
    con().waitKey();
    return false;
}

}  // namespace

bool INDEXS() {
    con().clear();
    db().closeAll();

    struct Step {
        const char* progress;
        const TableDef& def;
        bool closeAfter;
    };
    const Step steps[] = {
        {"Please wait while indexing file....4", firmsTable(), true},
        {"Please wait while indexing file....3", billsTable(), true},
        {"Please wait while indexing file....2", closedTable(), false},
        {"Please wait while indexing file....1", subjectsTable(), true},
    };
    for (const Step& s : steps) {
        con().say(1, 1, s.progress);
        if (!VX7NETUSE(s.def.file, true, 5)) {
            con().qout("File busy");
            con().waitKey();
            // The pick lists read subjects in F for the rest of the run.
            reopenSubjects();
            return false;
        }
        Table& t = db().cur();
        t.pack();
        t.createIndex(s.def.mainIndex, s.def.mainKey);
        if (s.def.extraIndex) t.createIndex(s.def.extraIndex, s.def.extraKey);
        if (s.closeAfter) db().close();
    }

    reopenSubjects();
    if (!reopenOrStop(closedTable(), "File busy - CLOSEOUT")) return false;
    if (!reopenOrStop(firmsTable(), "File busy - CARDS")) return false;
    if (!reopenOrStop(billsTable(), "File busy - DUEKEEP")) return false;
    db().select('A');
    return true;
}

}  // namespace dk
