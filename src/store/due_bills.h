// The pass that finds the bills the due rule (store/due.h) flags, shared by
// the late-payment scan of the bills screen and the due-bills check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"
#include "dbf/table.h"

namespace dk {

struct DueBill {
    std::uint32_t recno;
    const char* state;  // what dueState gives it
    bool changes;       // its PAIDSTAT does not say so yet
};

// Every bill of bills that dueState flags, in the order of its controlling
// index. One pass in file order reads the table in large blocks; the order
// is made in memory. Leaves the table at its end.
std::vector<DueBill> findDueBills(Table& bills, Date today, long warnDays);

// Moves onto a found bill and writes its state into PAIDSTAT under the
// record lock (VX7RECLOCK: a busy bill shows the busy dialog) when it does
// not say so already. The bill is judged again as it stands now, since
// another station may have changed it since the pass; returns that state,
// nullptr when the bill is no longer flagged or was deleted meanwhile.
const char* markDueBill(Table& bills, const DueBill& bill, Date today, long warnDays);

// Marks every found bill whose state changes, each judged again as it
// stands under its lock. Runs of consecutive records are locked, read and
// written together; the bills of a run that cannot be had at once (one held
// elsewhere) are then taken one by one with markDueBill in the order found,
// so only a bill held elsewhere shows the busy dialog. Leaves the table on
// whichever record it looked at last.
void markDueBills(Table& bills, const std::vector<DueBill>& due, Date today, long warnDays);

}  // namespace dk
