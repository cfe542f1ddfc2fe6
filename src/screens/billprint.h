// Bill print-out blocks and the bills screen's Reports action.
#pragma once
namespace dk {
class Table;
// How far a run of bill blocks has got down the printer's page: a row past
// the last one a block starts on begins a new page with the heading.
struct PrintRun {
    static constexpr int kLastStart = 50;
    int row = kLastStart + 1;  // a run starts with the heading
};
// Prints the table's current record at the run's row and moves the run on.
bool BILLPRINT(const Table& t, PrintRun& run);
// Asks for a range of due dates and prints every bill of the table due
// within it, after VX7ASK (when askFirst) and the printer check. The table
// is left on the record it was on, the screen as it was.
void printByDueDate(Table& t, bool askFirst);
// " Reports " of the bills screen.
void billReports(Table& bills);
}  // namespace dk
