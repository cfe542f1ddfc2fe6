// The printer readiness notice shown before every print run.
#pragma once
namespace dk {
// Asks the printer once, shows whether it is ready, waits for OK (or Esc) and
// puts the screen back; true when ready.
bool VX7CHKPRN(int lang = 2);
}  // namespace dk
