#include "store/cleanup.h"

#include <algorithm>
#include <filesystem>

#include "store/program.h"
#include "store/saved_vars.h"
#include "store/netuse.h"
#include "store/tables.h"
#include "console/console.h"
#include "dbf/intent.h"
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

// Records an append left wholly blank: its station died before filling
// them. Every record the program writes holds at least an amount or a
// status, so no record it keeps is ever wholly blank. The late-payment
// scans may have marked such a bill late since (it has no due date): the
// warning they write alone does not make it a bill.
void dropUnfilled(Table& t) {
    std::vector<std::uint32_t> blank;
    const std::string empty = t.blankImage();
    const bool warned = std::any_of(t.fields().begin(), t.fields().end(),
                                    [](const FieldDef& f) { return f.name == "PAIDSTAT"; });
    t.scan([&](const Table& r) {
        std::string image = r.image();
        if (warned) r.setField(image, "PAIDSTAT", Value());
        if (image == empty) blank.push_back(r.recno());
    });
    for (std::uint32_t r : blank) {
        t.go(r);
        t.deleteRec();
    }
}

// Temporary files that interrupted replacements of the named files left
// beside them ("NAME.dk..." and the older "NAME.tmp..."), and with intents,
// unnamed intent files. Called only while this station holds the table that
// every writer of those files holds, so none of them is in flight.
void removeTemporaries(const std::vector<const char*>& names, bool intents) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> litter;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        const std::string n = e.path().filename().string();
        const std::string u = upper(n);
        bool stray = intents && dbf::isIntentTemporary(n);
        for (const char* base : names) {
            const std::string b = base;
            stray = stray || (u.size() > b.size() + 3 &&
                              (u.starts_with(b + ".DK") || u.starts_with(b + ".TMP")));
        }
        if (stray && e.is_regular_file(ec)) litter.push_back(e.path());
    }
    for (const fs::path& p : litter) fs::remove(p, ec);
}

}  // namespace

bool INDEXS() {
    con().clear();
    db().closeAll();

    struct Step {
        const char* progress;
        const TableDef& def;
        bool blankIsLitter;
    };
    const Step steps[] = {
        {"Please wait while indexing file....4", firmsTable(), true},
        {"Please wait while indexing file....3", billsTable(), true},
        {"Please wait while indexing file....2", closedTable(), true},
        {"Please wait while indexing file....1", subjectsTable(), false},
    };
    // An operation a station died in is finished before records move.
    dbf::settleIntents(".", dbf::Wait::ForAll, dbf::Listing::Always);
    std::vector<std::string> repairs;  // what the packs dropped from damaged files
    for (const Step& s : steps) {
        con().say(1, 1, s.progress);
        con().flush();  // seen while the table is packed and indexed
        Table* held = VX7NETUSE(s.def.area, s.def.file, true, 5);
        if (!held) {
            con().qout("File busy");
            con().waitKey();
            // The pick lists read subjects in F for the rest of the run.
            reopenSubjects();
            return false;
        }
        Table& t = *held;
        if (s.blankIsLitter) dropUnfilled(t);
        // Packs and index builds of a table run only under its exclusive use;
        // settings, password and intent files are written only by stations
        // that hold the subjects table open.
        removeTemporaries({s.def.file, s.def.mainIndex, s.def.extraIndex ? s.def.extraIndex : s.def.mainIndex},
                          false);
        if (&s.def == &subjectsTable()) removeTemporaries({kSettingsFile, kPasswordFile}, true);
        const std::string dropped = t.damageNote();
        if (!dropped.empty()) repairs.push_back(std::string(s.def.file) + ": " + dropped);
        t.pack();
        t.createIndex(s.def.mainIndex, s.def.mainKey);
        if (s.def.extraIndex) t.createIndex(s.def.extraIndex, s.def.extraKey);
        // Each table is given up before the next is taken: a refusal leaves none held.
        db().close(s.def.area);
    }

    reportRepairs(repairs);
    reopenSubjects();
    return openBillTables().has_value();
}

}  // namespace dk
