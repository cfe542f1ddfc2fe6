// Bill print-out blocks and the bills screen's Reports action.
#pragma once
namespace dk {
// Prints the current record of the selected table at printer row Y.
bool BILLPRINT();
// Asks for a range of due dates and prints every bill of the table in area
// due within it, after VX7ASK (when askFirst) and the printer check. The
// table is left on the record it was on, the screen as it was.
void printByDueDate(char area, bool askFirst);
// " Reports " of the bills screen.
void billReports();
}  // namespace dk
