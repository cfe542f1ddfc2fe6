#pragma once
namespace dk {
// Shows whether the printer is ready, waits for OK; true when ready.
bool VX7CHKPRN(int lang = 2);
}  // namespace dk
