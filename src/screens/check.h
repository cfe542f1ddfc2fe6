#pragma once
#include "core/value.h"

namespace dk {
// Run mode CHECK: mark and list or print the due bills, then end.
void dueBillsCheck();
}  // namespace dk
