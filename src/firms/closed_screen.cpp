// Not built yet: returns at once. Replaced by the real screen.
#include "firms/closed_screen.h"

namespace dk {
void CLOSED() {}
}  // namespace dk
