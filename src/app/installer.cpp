// Not built yet: returns at once. Replaced by the real screen.
#include "app/installer.h"

namespace dk {
void installer() {}
}  // namespace dk
