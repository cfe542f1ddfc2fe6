// Bill print-out blocks and the bills screen's Reports action.
#pragma once
namespace dk {
class Table;
// Prints the table's current record at printer row Y.
bool BILLPRINT(const Table& t);
// Asks for a range of due dates and prints every bill of the table due
// within it, after VX7ASK (when askFirst) and the printer check. The table
// is left on the record it was on, the screen as it was.
void printByDueDate(Table& t, bool askFirst);
// " Reports " of the bills screen.
void billReports(Table& bills);
}  // namespace dk
