// How long the engine waits for what another station holds before it gives
// up: the append lock (an append holds it for microseconds), an operation
// in flight (its intent file locked; it takes milliseconds) and, for a reader
// that must not be refused at once, a table held alone (a clean-up packs it
// in seconds). A table takes the defaults when it is opened; the program
// never changes them, tests shorten them to see a refusal without sitting
// the whole wait out.
#pragma once
#include <chrono>

namespace dk::dbf {

struct Waits {
    std::chrono::milliseconds appendLock{3000};
    std::chrono::milliseconds intentSettle{3000};
    std::chrono::milliseconds heldAlone{5000};
};

// The waits of tables opened from now on.
Waits defaultWaits();
void setDefaultWaits(const Waits& w);

}  // namespace dk::dbf
