/*
 * One process-wide Waits, made on first use; readers get a copy.
 */
#include "dbf/waits.h"

namespace dk::dbf {

namespace {
Waits& defaults() {
    static Waits w;
    return w;
}
}  // namespace

Waits defaultWaits() { return defaults(); }
void setDefaultWaits(const Waits& w) { defaults() = w; }

}  // namespace dk::dbf
