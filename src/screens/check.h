#pragma once
#include "core/value.h"

namespace dk {
// Run mode CHECK: mark and list or print the due bills, then end.
void dueBillsCheck();
// The due rule: the warning text a bill due on `due` gets today, or nullptr
// when it is neither due nor late.
const char* dueState(Date due, Date today, long warnDays);
}  // namespace dk
