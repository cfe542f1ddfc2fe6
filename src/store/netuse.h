// Shared opening with retries and record locking with the busy dialog.
#pragma once
#include <string>

namespace dk {
// Opens file in the selected work area; up to attempts tries, waiting up to a
// second (one key ends the wait and is lost) after each refusal.
bool VX7NETUSE(const std::string& file, bool exclusive, int attempts);
// Busy-file notice naming label; waits for a key.
void VX7NOUSE(const std::string& label);
// Locks the current record of the selected area, with the busy dialog; a
// record deleted at another station is reported as removed instead.
bool VX7RECLOCK();
// Tells that the record was changed at another station since this one read
// it, so what was typed is not written; waits for OK.
void recordChangedNotice();
// Select area, VX7NETUSE shared with 5 attempts, and on success make index
// the only index. Convenience for the screens' opening steps.
bool openShared(char area, const std::string& file, const std::string& index);
}  // namespace dk
