#pragma once
#include <optional>

#include "store/saved_vars.h"

namespace dk {
// The bills screen (main menu " Bills to pay    ").
void CLBILLS();
// The settings of BILLSET.DTA; none after telling the user it is missing or
// unreadable.
std::optional<Settings> loadBillSettings();
}  // namespace dk
