#include "store/due.h"

#include "core/datecalc.h"

namespace dk {

const char* dueState(Date due, Date today, long warnDays) {
    if (C_EDAYS(due, today) <= warnDays) return "PAYMENT PENDING - PAY NOW!";
    if (due <= today) return "LATE PAYMENT - PAY NOW!";
    return nullptr;
}

}  // namespace dk
