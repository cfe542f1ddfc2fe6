// " Add " and " Edit " of the bills screen: one entry flow over the bill's
// fields, written back under a record lock.
#pragma once
#include <string>

#include "core/value.h"
#include "screens/picklists.h"
#include "store/saved_vars.h"

namespace dk {

class Table;

// Runs the entry flow on the current bill (adding = false) or on a bill it
// appends (adding = true, named after the settings' owner), the firm and the
// subject picked from their tables (picks: the screen's last hand-backs). On
// return the written bill is current.
void billEntry(Table& bills, Table& firms, Table& subjects, const Settings& settings, PickMemory& picks,
               bool adding);

}  // namespace dk
