/*
 * Two due rules: dueState judges a stored bill by its distance from today, and dueWarning judges a
 * bill as it is entered, adding a tone.
 */
#include "store/due.h"

#include "core/datecalc.h"

namespace dk {

const char* dueState(Date due, Date today, long warnDays) {
    if (C_EDAYS(due, today) <= warnDays) return kPendingNow;
    if (due <= today) return kLateNow;
    return nullptr;
}

DueWarning dueWarning(Date today, Date due, int warnDays) {
    if (!due.blank() && due >= today) {
        if (C_EDAYS(today, due) <= warnDays) return {kPendingNow, 500, 1};
        return {kPending, 0, 0};
    }
    // A blank due date ends here, as does any date before today.
    return {kLateNow, 40, 3};
}

}  // namespace dk
