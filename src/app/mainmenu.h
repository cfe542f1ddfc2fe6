// The main screen and its menu; the credits hot-key screen.
#pragma once

namespace dk {

// Shows the main screen and runs the chosen routines until Esc or
// " Exit to DOS     " is picked; then returns.
void mainMenu();
// F8: credits over a saved screen, one bare key, screen restored.
void CREDITS();

}  // namespace dk
