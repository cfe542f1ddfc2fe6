// The due rule: which bills the bills screen marks and blinks and the
// due-bills check lists, and the warning each gets in PAIDSTAT.
#pragma once
#include "core/value.h"

namespace dk {
// The warning text a bill due on `due` gets today, or nullptr when it is
// neither due nor late: due within warnDays either side of today, or due
// today, is pending; earlier is late. A bill without a due date is late.
const char* dueState(Date due, Date today, long warnDays);
}  // namespace dk
