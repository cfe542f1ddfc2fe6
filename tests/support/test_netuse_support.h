// Shared by the sharing, stepping and clean-up tests: tables filled for a
// test and a headless session whose key waits and screen updates can be
// watched.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"
#include "console/headless.h"
#include "support/other_station.h"
#include "support/screen_helpers.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace dk::testsupport {

inline std::vector<Row> subjects(std::initializer_list<const char*> names) {
    std::vector<Row> rows;
    for (const char* n : names) rows.push_back({{"THESUBJECT", Value(n)}});
    return rows;
}

// Trimmed values of field over the table in its controlling order.
inline std::vector<std::string> column(Table& t, const std::string& field) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trimRight(t.str(field)));
    return out;
}

// Text of row from col, n characters.
inline std::string at(int row, int col, std::size_t n) { return con().rowText(row).substr(col, n); }

}  // namespace dk::testsupport
