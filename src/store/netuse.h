// Shared opening with retries and record locking with the busy dialog.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/tables.h"

namespace dk {
// Opens file in work area `area` (closing what was there; the selection
// stays); up to attempts tries, waiting up to a second (one key ends the
// wait and is lost) after each refusal. The table, or nullptr.
Table* VX7NETUSE(char area, const std::string& file, bool exclusive, int attempts);
// Busy-file notice naming label; waits for a key.
void VX7NOUSE(const std::string& label);
// Locks the table's current record, with the busy dialog; a record deleted
// at another station is reported as removed instead.
bool VX7RECLOCK(Table& t);
// Writes fields of after over the table's current record (whose lock this
// station must hold: checked in Debug builds) unless another station changed one of them since before
// was read; then, or when the record was removed there, tells the user and
// writes nothing. True when written.
bool writeEdit(Table& t, const std::string& before, const std::string& after,
               const std::vector<std::string>& fields);
// Opens the table shared in its own work area (VX7NETUSE, 5 attempts) and
// on success makes its main index the only index. The screens' opening
// step. The table, or nullptr.
Table* openShared(const TableDef& def);

// The three tables of the bills and closed-bills screens, open shared in
// their work areas until closeBillTables.
struct BillTables {
    Table& bills;
    Table& firms;
    Table& closed;
};
// Opens the closed bills, the firms and the bills, in that order; nothing
// after a "File busy - ..." notice and a key when one of them stays refused.
std::optional<BillTables> openBillTables();
void closeBillTables();
// The subjects table, open shared from start-up to the end of the run (the
// clean-up and Setup reopen it). Throws TableError when it is not open.
Table& subjectsInUse();
}  // namespace dk
