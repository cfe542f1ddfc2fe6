// Bill print-out blocks and the bills screen's Reports action.
#pragma once
namespace dk {
// Prints the current record of the selected table at printer row Y.
bool BILLPRINT();
// " Reports " of the bills screen.
void billReports();
}  // namespace dk
