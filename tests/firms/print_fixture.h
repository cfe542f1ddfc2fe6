// Test support for the printing and firm screens: the four tables, records,
// a printer file and a model of the printed sheets.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/tables.h"
#include "platform/dbf/table.h"
#include "platform/value.h"
#include "../support/other_station.h"
#include "../support/temp_dir.h"

namespace dk::testing {

using testsupport::Hold;
using testsupport::OtherStation;
using testsupport::TempDir;

inline void createTable(const TableDef& def) {
    Table::create(def.file, def.fields);
    bool busy = false;
    auto t = Table::open(def.file, true, busy);
    if (def.extraIndex) t->createIndex(def.extraIndex, def.extraKey);
    t->createIndex(def.mainIndex, def.mainKey);
}

inline void createAllTables() {
    for (const TableDef* d : {&billsTable(), &firmsTable(), &closedTable(), &subjectsTable()})
        createTable(*d);
}

inline int fieldWidth(const TableDef& def, const std::string& name) {
    for (const FieldDef& f : def.fields)
        if (f.name == name) return f.width;
    return 0;
}

using Fields = std::vector<std::pair<std::string, Value>>;

// Appends one record to the table open in area (opened there with its main
// index when the area is empty); the area stays open.
inline void addRecord(const TableDef& def, const Fields& fields) {
    db().select(def.area);
    if (!db().current()) {
        db().use(def.file, false);
        db().cur().clearIndexes();
        db().cur().setIndex(def.mainIndex);
    }
    Table& t = db().cur();
    t.append();
    for (const auto& [name, v] : fields) t.put(name, v);
    t.unlock();
}

// Points the printer at a file for the life of the object.
class PrinterFile {
public:
    explicit PrinterFile(std::string path) : path_(std::move(path)) {
        ::setenv("DUEKEEP_PRINTER", path_.c_str(), 1);
    }
    ~PrinterFile() { ::unsetenv("DUEKEEP_PRINTER"); }
    const std::string& path() const { return path_; }
    bool exists() const { return std::filesystem::exists(path_); }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

// What a sheet of paper should show: text placed at rows and columns. The
// stream of a sheet is its rows from row 0 joined by CR LF; sheets are
// separated by form feed and CR.
class Paper {
public:
    Paper() : sheets_(1) {}
    void put(int row, int col, const std::string& text) {
        std::string& line = sheets_.back()[row];
        if (line.size() < std::size_t(col)) line.resize(std::size_t(col), ' ');
        line.replace(std::size_t(col), text.size(), text);
    }
    void formFeed() { sheets_.emplace_back(); }
    std::string stream() const {
        std::string out;
        for (std::size_t i = 0; i < sheets_.size(); ++i) {
            if (i > 0) out += "\f\r";
            const auto& rows = sheets_[i];
            if (rows.empty()) continue;
            const int last = rows.rbegin()->first;
            for (int r = 0; r <= last; ++r) {
                if (r > 0) out += "\r\n";
                auto it = rows.find(r);
                if (it != rows.end()) out += it->second;
            }
        }
        return out;
    }

private:
    std::vector<std::map<int, std::string>> sheets_;
};

}  // namespace dk::testing
