// Shared opening with retries and record locking with the busy dialog.
#pragma once
#include <string>
#include <vector>

#include "store/tables.h"

namespace dk {
// Opens file in the selected work area; up to attempts tries, waiting up to a
// second (one key ends the wait and is lost) after each refusal.
bool VX7NETUSE(const std::string& file, bool exclusive, int attempts);
// Busy-file notice naming label; waits for a key.
void VX7NOUSE(const std::string& label);
// Locks the current record of the selected area, with the busy dialog; a
// record deleted at another station is reported as removed instead.
bool VX7RECLOCK();
// Writes fields of after over the current record of the selected area
// (whose lock this station holds) unless another station changed one of
// them since before was read; then, or when the record was removed there,
// tells the user and writes nothing. True when written.
bool writeEdit(const std::string& before, const std::string& after, const std::vector<std::string>& fields);
// Selects the table's work area, opens it shared (VX7NETUSE, 5 attempts) and
// on success makes its main index the only index. The screens' opening step.
bool openShared(const TableDef& def);
// Opens the closed bills, the firms and the bills (areas C, B, A) shared,
// area A selected last; false after a "File busy - ..." notice and a key when
// one of them stays refused.
bool openBillTables();
}  // namespace dk
