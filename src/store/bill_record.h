// One bill's fields, as DUEKEEP.DKT and CLOSEOUT.DKT both hold them, copied
// out of the record for editing and written back.
#pragma once
#include <string>
#include <vector>

#include "core/value.h"

namespace dk {

class Table;

struct BillRecord {
    std::string name, firm, account, subject, paidBy, notes, status, paidStat, payId;
    Date due, datePaid;
    Money amount = 0, balance = 0, billAmount = 0;

    static BillRecord read(const Table& t);
    // The fields entry and correction write: every one but PAYID and
    // BILLAMOUNT, which they leave as they are.
    static const std::vector<std::string>& editedFields();
    // image with the edited fields set from these copies.
    std::string editedImage(const Table& t, std::string image) const;
};

}  // namespace dk
