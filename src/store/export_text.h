// One field of the current record as the exports write it.
#pragma once
#include <string>

#include "dbf/table.h"

namespace dk {
// Text in UTF-8 without its padding; a number as a plain decimal with the
// field's decimals; a date as YYYY-MM-DD; a logical as T or F; a blank
// field (all blanks) as "".
std::string fieldAsText(const Table& t, const FieldDef& f);
// "YYYY-MM-DD", "" for the blank date.
std::string isoDate(Date d);
// A text field in UTF-8, its padding removed.
std::string textOf(const Table& t, const std::string& field);
}  // namespace dk
