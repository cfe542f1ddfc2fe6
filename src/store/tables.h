// The four tables, their fields, index files and work areas.
#pragma once
#include <memory>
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

// Work areas A to F: the slots the screens open their tables into, each
// owning the table open there until it is closed or replaced. Nothing is
// selected: a table is named by its area, and used through its handle.
class WorkAreas {
public:
    static WorkAreas& instance();
    // Opens path in area (closing what was there); nullptr when another
    // station holds the file in a conflicting mode. Throws TableError when
    // it is missing or bad, and std::invalid_argument for no such area.
    Table* use(char area, const std::string& path, bool exclusive);
    Table* area(char a);  // nullptr when the area is empty
    void close(char area);
    void closeAll();

private:
    WorkAreas() = default;
    std::unique_ptr<Table> areas_[6];
};

inline WorkAreas& db() { return WorkAreas::instance(); }

}  // namespace dk
