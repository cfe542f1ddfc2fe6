// Whether the terminal named by TERM can show a full screen.
#pragma once
#include <string>

namespace dk {
// Empty when the terminal type is known and can place the cursor; otherwise
// what is wrong, in words for the user. A terminal that cannot place the
// cursor (TERM=dumb, a printing terminal) would show every screen as garbage.
std::string fullScreenProblem();
}  // namespace dk
