// Not built yet: returns at once. Replaced by the real screen.
#include "bills/picklists.h"

namespace dk {
bool FIRMSCAN() { return true; }
std::string GETSUBJECT(const std::string& s) { return s; }
}  // namespace dk
