// Firm and subject pick lists. What they hand back is also left in the
// shared values RETCODE1..3 and SRETCODE1, which keep the last pick of the
// run for the next call.
#pragma once
#include <string>

#include "core/value.h"

namespace dk {
class Table;

struct FirmHandBack {
    std::string firm;     // RETCODE1
    std::string account;  // RETCODE2
    Money balance = 0;    // RETCODE3
};

// Browses the firms from the one named start (the firm handed back when
// nothing is picked); the firms table is left on the record shown last.
// Sets RETCODE1..3.
FirmHandBack FIRMSCAN(Table& firms, const std::string& start);
// Browses the subjects from the one named start; the subject handed back.
// Sets SRETCODE1.
std::string GETSUBJECT(Table& subjects, const std::string& start);
}  // namespace dk
