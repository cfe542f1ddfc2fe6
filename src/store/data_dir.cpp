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
    const std::string dir = (std::filesystem::path(programDir) / "../share/duekeep").lexically_normal().string();
    if (!fileExists(dir + "/" + kPasswordFile)) return std::nullopt;
    return dir;
}

}  // namespace dk
