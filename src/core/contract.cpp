/*
 * In Debug builds, a false condition prints the routine and its expectation to stderr, then
 * aborts.
 */
#include "core/contract.h"

#include <cstdio>
#include <cstdlib>

namespace dk {

#ifndef NDEBUG
void expects(bool ok, const char* routine, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s: precondition broken: %s\n", routine, what);
    std::abort();
}
#endif

}  // namespace dk
