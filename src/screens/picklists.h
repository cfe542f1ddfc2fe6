// Firm and subject pick lists. What they hand back is also kept in the
// caller's PickMemory, which a pick list left without a choice falls back on.
#pragma once
#include <optional>
#include <string>

#include "core/value.h"

namespace dk {
class Table;

struct FirmHandBack {
    std::string firm;
    std::string account;
    Money balance = 0;
};

// The last hand-backs of a screen's pick lists.
struct PickMemory {
    FirmHandBack firm;
    std::optional<std::string> subject;  // none before the first pick
};

// Browses the firms from the one named start; the firms table is left on
// the record shown last. Hands back the firm picked; without a pick, start
// (padded) with the account and balance of the last firm picked. Kept in memory.
FirmHandBack FIRMSCAN(Table& firms, const std::string& start, PickMemory& memory);
// Browses the subjects from the one named start; the subject picked, or
// without a pick the last one handed back (blank before any). Kept in memory.
std::string GETSUBJECT(Table& subjects, const std::string& start, PickMemory& memory);
}  // namespace dk
