#include "store/cleanup.h"

#include "store/program.h"
#include "store/netuse.h"
#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// Shared reopen of the subjects table in F; the program cannot go on without it.
void reopenSubjects() {
    const TableDef& s = subjectsTable();
    if (openShared(s)) return;
    VX7NOUSE("SUBJECT FILE");
    con().waitKey();
    db().closeAll();
    endProgram();
}

// A file a crash or another tool left damaged was repaired: say what was lost.
void reportRepairs(const std::vector<std::string>& repairs) {
    if (repairs.empty()) return;
    con().qout();
    for (const std::string& r : repairs) con().qout(r);
    pressAnyKey();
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
    std::vector<std::string> repairs;  // what the packs dropped from damaged files
    for (const Step& s : steps) {
        con().say(1, 1, s.progress);
        con().flush();  // seen while the table is packed and indexed
        if (!VX7NETUSE(s.def.file, true, 5)) {
            con().qout("File busy");
            con().waitKey();
            // The pick lists read subjects in F for the rest of the run.
            reopenSubjects();
            return false;
        }
        Table& t = db().cur();
        const std::string dropped = t.damageNote();
        if (!dropped.empty()) repairs.push_back(std::string(s.def.file) + ": " + dropped);
        t.pack();
        t.createIndex(s.def.mainIndex, s.def.mainKey);
        if (s.def.extraIndex) t.createIndex(s.def.extraIndex, s.def.extraKey);
        if (s.closeAfter) db().close();
    }

    reportRepairs(repairs);
    reopenSubjects();
    return openBillTables();
}

}  // namespace dk
