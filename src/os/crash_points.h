// Crash tests: named points where a test can have the process end at once,
// as a kill would, instead of sleeping and killing wherever the process has
// got to. Every file write of the engine and every step of a file
// replacement (each write, the rename) is such a point; the program never
// arms them.
#pragma once

namespace dk {

// The process ends (status 137) at the n-th crash point from now (0: never).
void dieAtCrashPoint(int n);
// A crash point: counts down, and ends the process when it reaches it.
void crashPoint();

}  // namespace dk
