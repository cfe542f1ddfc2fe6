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

#include "store/tables.h"
#include "dbf/table.h"
#include "core/value.h"
#include "support/other_station.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace dk::testsupport {

inline void createTable(const TableDef& def) { makeTable(def, {}); }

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
    if (!db().area(def.area)) {
        db().use(def.area, def.file, false);
        db().area(def.area)->clearIndexes();
        db().area(def.area)->setIndex(def.mainIndex);
    }
    Table& t = *db().area(def.area);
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
    std::string bytes() const { return slurp(path_); }

private:
    std::string path_;
};

// What a sheet of paper should show: text placed at rows and columns. The
// stream of a sheet is its rows from row 0, without their trailing blanks
// (the printer sends none), joined by CR LF; sheets are separated by form
// feed and CR.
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
                if (it != rows.end()) out += it->second.substr(0, it->second.find_last_not_of(' ') + 1);
            }
        }
        return out;
    }

private:
    std::vector<std::map<int, std::string>> sheets_;
};

// One bill as BILLPRINT lays it out, every text as it prints; the text
// fields are padded to their width in the table printed from.
struct PrintedBill {
    std::string name, due, paid, payid, balance, billAmount, firm, account, subject, status,
        paidstat, paidby, notes;
};

// A sheet of the bill print-out: the page heading and up to four bills from
// row 6, 14 rows apart.
inline void billSheet(Paper& p, const TableDef& def, const std::vector<PrintedBill>& bills) {
    const auto stored = [&](const char* field, const std::string& v) {
        return padRight(v, std::size_t(fieldWidth(def, field)));
    };
    p.put(2, 36, "DUEKEEP!");
    p.put(3, 27, "DUEKEEP! Bill Tracker - by the DUEKEEP! team");
    p.put(4, 35, "Bills Due");
    int y = 6;
    for (const PrintedBill& r : bills) {
        p.put(y, 2, "Name on bill  :  " + stored("NAME", r.name));
        p.put(y + 1, 2, "Date Due      :  " + r.due);
        p.put(y + 2, 2, "Date Paid     :  " + r.paid);
        p.put(y + 2, 40, "Pay method/#: " + stored("PAYID", r.payid));
        p.put(y + 3, 2, "Amount Due    :  ");
        p.put(y + 3, 19, r.balance);
        p.put(y + 3, 40, "Amount paid:");
        p.put(y + 3, 53, r.billAmount);
        p.put(y + 4, 2, "Credit Firm   :  " + stored("CREDITFIRM", r.firm));
        p.put(y + 5, 2, "Account #     :  " + stored("ACCOUNT", r.account));
        p.put(y + 6, 2, "Subject       :  " + stored("SUBJECT", r.subject));
        p.put(y + 7, 2, "Status        :  " + stored("STATUS", r.status));
        p.put(y + 8, 2, "Paid Status   :  " + stored("PAIDSTAT", r.paidstat));
        p.put(y + 9, 2, "To be paid by :  " + stored("PAIDBY", r.paidby));
        p.put(y + 10, 2, "Notes         :  " + stored("NOTES", r.notes));
        y += 14;
    }
}

}  // namespace dk::testsupport
