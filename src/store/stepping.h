// FF, REW and Delete of every browsing screen, on the selected work area.
#pragma once
namespace dk {
bool VX7VIEW();
bool VX7BACKUP();
bool VX7DELETE();
}  // namespace dk
