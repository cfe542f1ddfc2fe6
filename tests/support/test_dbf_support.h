// Helpers for the table engine tests: small tables of firm rows, filled in
// order, and walks over a table in its controlling order.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/table.h"
#include "support/temp_dir.h"

namespace dk::testsupport {

inline std::vector<dk::FieldDef> firmFields() {
    return {{"CREDITFIRM", dk::FieldType::Char, 10},
            {"ACCOUNT", dk::FieldType::Char, 6},
            {"AMOUNT", dk::FieldType::Numeric, 12, 2},
            {"DUEDATE", dk::FieldType::Date, 8}};
}

struct FirmRow {
    FirmRow(std::string f, std::string a = "", dk::Money m = 0, dk::Date d = {}, bool del = false)
        : firm(std::move(f)), account(std::move(a)), amount(m), due(d), deleted(del) {}
    std::string firm;
    std::string account;
    dk::Money amount;
    dk::Date due;
    bool deleted;
};

inline std::unique_ptr<dk::Table> openTable(const std::string& path, bool exclusive) {
    bool busy = false;
    auto t = dk::Table::open(path, exclusive, busy);
    EXPECT_FALSE(busy) << path;
    return t;
}

// Writes a table of firmFields() holding rows, in order.
inline void makeFirmTable(const std::string& path, const std::vector<FirmRow>& rows) {
    dk::Table::create(path, firmFields());
    auto t = openTable(path, true);
    for (const FirmRow& r : rows) {
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->put("CREDITFIRM", r.firm));
        ASSERT_TRUE(t->put("ACCOUNT", r.account));
        ASSERT_TRUE(t->put("AMOUNT", dk::Value::num(r.amount)));
        ASSERT_TRUE(t->put("DUEDATE", r.due));
        if (r.deleted) {
            ASSERT_TRUE(t->deleteRec());
        }
    }
}

// Record numbers met stepping forward from the top until the end.
inline std::vector<std::uint32_t> walkForward(dk::Table& t) {
    std::vector<std::uint32_t> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(t.recno());
    return out;
}

inline std::vector<std::uint32_t> walkBackward(dk::Table& t) {
    std::vector<std::uint32_t> out;
    t.goBottom();
    if (t.eof()) return out;
    for (;;) {
        out.push_back(t.recno());
        t.skip(-1);
        if (t.bof()) break;
    }
    return out;
}

}  // namespace dk::testsupport
