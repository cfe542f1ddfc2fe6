// Preconditions a routine's types cannot show (a lock the caller must hold,
// a handle the routine must have handed out), checked in Debug builds (no
// NDEBUG) like the table engine's invariants: a broken one ends the program
// at once, naming the routine and what it expected, before a wrong write or
// screen can follow. Release builds compile the checks away.
#pragma once

namespace dk {

#ifdef NDEBUG
inline void expects(bool, const char*, const char*) {}
#else
void expects(bool ok, const char* routine, const char* what);
#endif

}  // namespace dk
