// Tables written for a test: rows in the order given, the index files made
// afterwards.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/tables.h"
#include "dbf/table.h"
#include "core/value.h"

namespace dk::testsupport {

using Row = std::map<std::string, Value>;

// Writes def's table with its index files; records numbered in deleted
// (physical, from 1) are marked. Uses no work area. Throws when a row cannot
// be written as given.
inline void makeTable(const TableDef& def, const std::vector<Row>& rows,
                      const std::vector<std::uint32_t>& deleted = {}) {
    Table::create(def.file, def.fields);
    bool busy = false;
    auto t = Table::open(def.file, true, busy);
    if (!t) throw std::runtime_error("could not open new table");
    for (const Row& r : rows) {
        if (!t->append()) throw std::runtime_error("append refused");
        for (const auto& [f, v] : r)
            if (!t->put(f, v)) throw std::runtime_error("put refused: " + f);
        t->unlock();
    }
    for (std::uint32_t n : deleted) {
        t->go(n);
        t->deleteRec();
    }
    t->createIndex(def.mainIndex, def.mainKey);
    if (def.extraIndex) t->createIndex(def.extraIndex, def.extraKey);
}

}  // namespace dk::testsupport
