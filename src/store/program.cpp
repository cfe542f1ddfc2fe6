#include "store/program.h"

#include "store/shared_vars.h"
#include "store/tables.h"

namespace dk {

// Field entries keep no state between reads, so closing tables and
// releasing the shared variables is all there is to undo.
void closingCleanup() {
    db().closeAll();
    vars().clear();
}

}  // namespace dk
