// Not built yet: returns at once. Replaced by the real screen.
#include "bills/bills_screen.h"

namespace dk {
void CLBILLS() {}
}  // namespace dk
