#include "dbf/mapped_copy.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace dk::dbf {
namespace {

// Volatile: the handler reads it, and the stores around the copy must stay.
thread_local sigjmp_buf* volatile tCopying = nullptr;
struct sigaction gPrevious {};

void onBusError(int sig, siginfo_t* info, void* context) {
    if (tCopying) siglongjmp(*tCopying, 1);
    // A fault outside a copy is not ours: hand it on, or end the process as
    // the default would.
    if (gPrevious.sa_flags & SA_SIGINFO) {
        if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(sig, info, context);
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        return gPrevious.sa_handler(sig);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &dfl, nullptr);
    raise(sig);
}

}  // namespace

void guardMappedReads() {
    struct sigaction now {};
    if (sigaction(SIGBUS, nullptr, &now) != 0) return;
    if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onBusError) return;
    struct sigaction ours {};
    ours.sa_sigaction = onBusError;
    // No deferral: the jump out of the handler then leaves SIGBUS unblocked
    // without saving and restoring the signal mask at every copy.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGBUS, &ours, &gPrevious);
}

bool copyMapped(void* dst, const void* src, std::size_t n) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        tCopying = nullptr;
        return false;
    }
    tCopying = &jump;
    std::memcpy(dst, src, n);
    tCopying = nullptr;
    return true;
}

bool readMapped(void (*fn)(void*), void* context) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        tCopying = nullptr;
        return false;
    }
    tCopying = &jump;
    fn(context);
    tCopying = nullptr;
    return true;
}

}  // namespace dk::dbf
