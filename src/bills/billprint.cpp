// Not built yet: returns at once. Replaced by the real screen.
#include "bills/billprint.h"

namespace dk {
bool BILLPRINT() { return true; }
void billReports() {}
}  // namespace dk
