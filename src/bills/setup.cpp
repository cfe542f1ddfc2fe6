// Not built yet: returns at once. Replaced by the real screen.
#include "bills/setup.h"

namespace dk {
void BILLSET() {}
}  // namespace dk
