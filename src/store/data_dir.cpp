/*
 * Tells whether the current directory is a data directory, by the password file or any of the four
 * table files, and finds a ready data directory beside the program by its password file alone.
 */
#include "store/data_dir.h"

#include <filesystem>

#include "os/files.h"
#include "store/saved_vars.h"
#include "store/tables.h"

namespace dk {

bool inDataDirectory() {
    if (fileExists(kPasswordFile)) return true;
    for (const TableDef* def : {&billsTable(), &firmsTable(), &closedTable(), &subjectsTable()})
        if (fileExists(def->file)) return true;
    return false;
}

std::optional<std::string> installedDataDirectory(const std::string& programDir) {
    // Installed: PREFIX/share/duekeep; a build tree: build/dist.
    for (const char* beside : {"../share/duekeep", "dist"}) {
        // lexically_normal folds the ".." without touching the disk, so bin/../share/duekeep
        // becomes share/duekeep.
        const std::string dir = (std::filesystem::path(programDir) / beside).lexically_normal().string();
        if (fileExists(dir + "/" + kPasswordFile)) return dir;
    }
    return std::nullopt;
}

}  // namespace dk
