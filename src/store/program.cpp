#include "store/program.h"

#include "store/tables.h"

namespace dk {

// Field entries keep no state between reads, so closing the tables is all
// there is to undo.
void closingCleanup() { db().closeAll(); }

}  // namespace dk
