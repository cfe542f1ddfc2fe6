// One bill's fields, as DUEKEEP.DKT and CLOSEOUT.DKT both hold them, copied
// out of the record for editing and written back.
#pragma once
#include <string>

#include "core/value.h"

namespace dk {

class Table;

struct BillRecord {
    std::string name, firm, account, subject, paidBy, notes, status, paidStat, payId;
    Date due, datePaid;
    Money amount = 0, balance = 0, billAmount = 0;

    static BillRecord read(const Table& t);
    // Every field but PAYID and BILLAMOUNT, which entry and correction leave
    // as they are. Needs the record lock in a shared table.
    void writeEdited(Table& t) const;
    // All fourteen fields, as a record this station appended takes them.
    void writeAll(Table& t) const;
};

}  // namespace dk
