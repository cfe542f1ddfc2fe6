// The sound table the index fuzzer opens its index files on, and that the
// seed writer makes them for: duplicate keys, a blank date, a negative
// amount, one deleted record, keys out of file order.
#pragma once
#include <string>
#include <vector>

#include "dbf/table.h"

namespace dk::fuzz {

inline const std::vector<FieldDef>& indexTableFields() {
    static const std::vector<FieldDef> fields = {
        {"NAME", FieldType::Char, 8},
        {"DUE", FieldType::Date, 8},
        {"AMOUNT", FieldType::Numeric, 8, 2},
    };
    return fields;
}

constexpr std::uint32_t kIndexTableDeleted = 3;

// Writes the table at path (its records appended in one exclusive open).
inline void writeIndexTable(const std::string& path) {
    struct Row {
        const char* name;
        Date due;
        Money amount;
    };
    const Row rows[] = {
        {"OAK", Date::fromYmd(1994, 6, 10), 1250},  {"ASH", Date::fromYmd(1993, 1, 31), -5},
        {"OAK", Date::fromYmd(1994, 6, 9), 0},      {"ELM", Date(), 99999},
        {"BEECH", Date::fromYmd(2001, 12, 1), 700}, {"ASH", Date::fromYmd(1993, 1, 31), 1},
    };
    Table::create(path, indexTableFields());
    bool busy = false;
    auto t = Table::open(path, true, busy);
    for (const Row& r : rows) {
        t->append();
        t->put("NAME", Value(r.name));
        t->put("DUE", Value(r.due));
        t->put("AMOUNT", Value::num(r.amount));
    }
    t->go(kIndexTableDeleted);
    t->deleteRec();
}

}  // namespace dk::fuzz
