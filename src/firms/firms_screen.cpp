// Not built yet: returns at once. Replaced by the real screen.
#include "firms/firms_screen.h"

namespace dk {
void MYCARDS() {}
}  // namespace dk
