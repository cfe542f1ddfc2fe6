// Not built yet: returns at once. Replaced by the real screen.
#include "app/check.h"

namespace dk {
void dueBillsCheck() {}
}  // namespace dk
