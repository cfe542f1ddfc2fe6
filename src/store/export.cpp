// The runs without a screen: the password, the tables they read, and what
// went wrong, said in words for a shell.
#include "store/export.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "dbf/waits.h"
#include "os/files.h"
#include "store/password_file.h"
#include "store/program.h"
#include "store/saved_vars.h"

namespace dk {

namespace {

// Ties each command-line table name to the function that gives its definition; csvTableNames has
// to list the same names.
struct CsvName {
    const char* name;
    const TableDef& (*def)();
};
const CsvName kCsvNames[] = {
    {"bills", billsTable}, {"firms", firmsTable}, {"closed", closedTable}, {"subjects", subjectsTable}};

// Shared, as every station opens it; a clean-up holding it exclusively is
// waited for as long as the engine's waits say (some seconds).
std::unique_ptr<Table> openForReading(const TableDef& def, std::string& problem) {
    // When hostPath gives nothing, the bare file name is tried as it stands.
    const std::string path = hostPath(def.file).value_or(def.file);
    // The deadline is taken once, so all retries share one wait rather than each getting its own.
    const auto until = std::chrono::steady_clock::now() + dbf::defaultWaits().heldAlone;
    for (;;) {
        bool busy = false;
        try {
            // A null table without an exception means the file is busy, so it is retried; a
            // TableError means missing or damaged, which no retry mends.
            if (auto t = Table::open(path, false, busy)) return t;
        } catch (const TableError& e) {
            problem = e.what();
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        // Tries again about every 20 ms until the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem = std::string(def.file) + " is busy: another station holds it alone (a clean-up?)";
    return nullptr;
}

// The settings' warning days, as the due-bills check reads them.
std::optional<long> warningDays(std::string& problem) {
    const std::optional<std::string> path = hostPath(kSettingsFile);
    // Both must hold: hostPath gives a path and the file exists.
    if (!path || !fileExists(kSettingsFile)) {
        problem = std::string(kSettingsFile) + " is missing";
    } else {
        try {
            const Settings s = loadSettings(*path);
            // Settings without warning days are a problem, not zero days.
            if (s.warnDays) return long(s.days());
            problem = std::string(kSettingsFile) + " holds no warning days";
        } catch (const std::runtime_error& e) {
            problem = e.what();
        }
    }
    // Every reason for failing gets the same hint added.
    problem += "; run Program Setup once to write the settings";
    return std::nullopt;
}

int failed(std::ostream& err, const std::string& why) {
    err << "duekeep: " << why << '\n';
    return kExitFailed;
}

}  // namespace

const TableDef* csvTableNamed(const std::string& name) {
    for (const CsvName& n : kCsvNames)
        if (name == n.name) return &n.def();
    return nullptr;
}

const char* csvTableNames() { return "bills|firms|closed|subjects"; }

int runExport(const ExportRequest& request, const std::string& password, Date today, std::time_t now,
              std::ostream& out, std::ostream& err) {
    // The password is checked before any file is opened; a non-empty refusal is itself the
    // message.
    if (const std::string why = passwordRefusal(password); !why.empty()) return failed(err, why);
    std::string problem;
    // Ics and Due both read the bills table; only Csv takes its table from the request.
    const TableDef* def = request.kind == ExportKind::Csv ? csvTableNamed(request.csvTable) : &billsTable();
    if (!def) return failed(err, "no table called " + request.csvTable + " (" + csvTableNames() + ")");
    std::optional<long> days;
    // Warning days are read only for Due, and before the table is opened, so missing settings fail
    // without waiting on a busy table.
    if (request.kind == ExportKind::Due && !(days = warningDays(problem))) return failed(err, problem);
    const std::unique_ptr<Table> table = openForReading(*def, problem);
    if (!table) return failed(err, problem);
    switch (request.kind) {
    case ExportKind::Csv: writeCsv(*table, out); break;
    case ExportKind::Ics: writeIcs(*table, now, out); break;
    case ExportKind::Due: writeDueList(*table, today, *days, out); break;
    }
    // Flushing first lets a failed write, such as a closed pipe or a full disk, show in the
    // stream's state.
    out.flush();
    if (!out) return failed(err, "the output could not be written");
    return kExitOk;
}

}  // namespace dk
