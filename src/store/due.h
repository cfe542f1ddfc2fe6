// The due rules and their warnings in PAIDSTAT: the one the bills screen
// and the due-bills check mark, blink and list by, and the one a bill gets
// as it is entered.
#pragma once
#include <string>

#include "core/value.h"

namespace dk {

// The warning texts, as PAIDSTAT holds them.
inline constexpr const char* kPendingNow = "PAYMENT PENDING - PAY NOW!";
inline constexpr const char* kPending = "PAYMENT PENDING";
inline constexpr const char* kLateNow = "LATE PAYMENT - PAY NOW!";

// The warning text a bill due on `due` gets today, or nullptr when it is
// neither due nor late: due within warnDays either side of today, or due
// today, is pending; earlier is late. A bill without a due date is late.
const char* dueState(Date due, Date today, long warnDays);

// The warning a bill gets as it is entered, and the tone that goes with it
// (hz 0: none): due today or within warnDays after it is pending now, later
// merely pending; earlier, or without a due date, late.
struct DueWarning {
    std::string text;
    int hz = 0;
    int ticks = 0;
};
DueWarning dueWarning(Date today, Date due, int warnDays);

}  // namespace dk
