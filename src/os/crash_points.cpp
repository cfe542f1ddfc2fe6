/*
 * One countdown, armed by dieAtCrashPoint, is shared by every crash point.
 */
#include "os/crash_points.h"

#include <unistd.h>

namespace dk {

namespace {
int pointsToDeath = 0;
}  // namespace

void dieAtCrashPoint(int n) { pointsToDeath = n; }

void crashPoint() {
    // _exit skips destructors and buffered output, as a kill would.
    if (pointsToDeath > 0 && --pointsToDeath == 0) ::_exit(137);
}

}  // namespace dk
