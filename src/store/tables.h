// The four tables, their fields, index files and work areas.
#pragma once
#include <string>
#include <vector>

#include "dbf/table.h"

namespace dk {

struct TableDef {
    const char* file;       // "DUEKEEP.DKT"
    char area;              // 'A'
    const char* mainIndex;  // "DUEKEEP.SRT"
    const char* mainKey;    // "creditfirm+account"
    const char* extraIndex; // "MYDATE.SRT" or nullptr
    const char* extraKey;   // "duedate" or nullptr
    std::vector<FieldDef> fields;
};

const TableDef& billsTable();     // DUEKEEP.DKT, area A
const TableDef& firmsTable();     // CARDS.DKT, area B
const TableDef& closedTable();    // CLOSEOUT.DKT, area C
const TableDef& subjectsTable();  // SUBJECTS.DKT, area F

}  // namespace dk
