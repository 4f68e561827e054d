// sigaction is safe to call inside a handler, so the handler itself puts the earlier actions
// back.
#include "DrainOnInterrupt.h"

#include <signal.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction earlier[2];
volatile std::sig_atomic_t interrupted = 0;

// The first signal asks for a drain, the second for an end with what is encoded; only then
// do the earlier handlers come back.
void raiseFlag(int) {
    interrupted = interrupted + 1;
    if (interrupted < 2) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], &earlier[i], nullptr);
    }
}

}  // namespace

DrainOnInterrupt::DrainOnInterrupt() {
    interrupted = 0;
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], nullptr, &earlier[i]);
        if (earlier[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = raiseFlag;
        sigemptyset(&action.sa_mask);
        for (int blocked : kSignals) {
            sigaddset(&action.sa_mask, blocked);
        }
        sigaction(kSignals[i], &action, nullptr);
    }
}

DrainOnInterrupt::~DrainOnInterrupt() {
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], &earlier[i], nullptr);
    }
}

const volatile std::sig_atomic_t* DrainOnInterrupt::flag() const { return &interrupted; }

bool DrainOnInterrupt::requested() const { return interrupted != 0; }

bool DrainOnInterrupt::hurried() const { return interrupted >= 2; }
