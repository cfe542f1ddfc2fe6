// Three bills of one account and their shared opening: the small table the
// intent-file and share tests change record by record.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/value.h"
#include "dbf/table.h"
#include "store/tables.h"
#include "support/tables.h"

namespace dk::testsupport {

inline void makeBills() {
    auto row = [](const char* firm, Money amount) {
        return Row{{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value("1")}, {"AMOUNT", Value::num(amount)}};
    };
    makeTable(billsTable(), {row("AA GAS", 100), row("BB POWER", 200), row("CC WATER", 300)});
}

inline std::unique_ptr<Table> openShared() {
    bool busy = false;
    auto t = Table::open(billsTable().file, false, busy);
    if (!t) throw std::runtime_error("bills busy");
    return t;
}

// Record r of t with a new amount, as an intent carries it.
inline std::string imageWithAmount(Table& t, std::uint32_t r, Money amount) {
    t.go(r);
    std::string image = t.image();
    t.setField(image, "AMOUNT", Value::num(amount));
    return image;
}

}  // namespace dk::testsupport
