// duekeep_mkdist <dir>: writes the files that ship beside the program: the
// four empty tables with their six index files, and the password file
// holding the hash of the build's initial password. Every file is written to
// a temporary file and renamed into place (replaceFile).
#include <cstdio>
#include <exception>
#include <string>

#include "store/password_hash.h"
#include "store/saved_vars.h"
#include "store/tables.h"
#include "dbf/table.h"
#include "os/replace_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: duekeep_mkdist <directory>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    try {
        for (const dk::TableDef* def :
             {&dk::billsTable(), &dk::firmsTable(), &dk::closedTable(), &dk::subjectsTable()}) {
            dk::Table::create(dir + def->file, def->fields);
            bool busy = false;
            auto t = dk::Table::open(dir + def->file, true, busy);
            if (!t) throw dk::TableError(dir + def->file + ": in use");
            t->createIndex(dir + def->mainIndex, def->mainKey);
            if (def->extraIndex) t->createIndex(dir + def->extraIndex, def->extraKey);
        }
        if (!dk::savePassword(dir + dk::kPasswordFile, dk::hashPassword(DUEKEEP_INITIAL_PASSWORD))) {
            std::fprintf(stderr, "duekeep_mkdist: cannot write %s%s\n", dir.c_str(), dk::kPasswordFile);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duekeep_mkdist: %s\n", e.what());
        return 1;
    }
    return 0;
}
