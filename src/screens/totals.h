// " Total " and " Spent " of the bills screen: sums of AMOUNT over the open
// and closed bills. Neither changes a record.
#pragma once
#include <string>
#include <string_view>

#include "core/value.h"

namespace dk {

// A record's SUBJECT or PAIDBY counts for the chosen text when, both without
// trailing blanks, the field begins with the text (case-sensitive).
bool spentMatches(std::string_view field, std::string_view chosen);

// The result line of a sum by payer.
std::string paidByResult(std::string_view chosen, Money sum);

class Table;
// Sums of the open bills, all of them or those due by a date.
void billTotal(Table& bills);
// Sums by subject or payer over the open bills, the closed ones or both;
// the current bill proposes the subject or payer.
struct PickMemory;
void billSpent(Table& bills, Table& closed, Table& subjects, PickMemory& picks);

}  // namespace dk
