#include "runtime/base/termination.h"

#include <signal.h>

#include <initializer_list>

namespace orv {
namespace {

volatile sig_atomic_t asked_to_end = 0;

void note_signal(int sig) {
    asked_to_end = sig;
}

}  // namespace

void catch_termination_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read waiting for a key returns at once
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

int termination_signal() {
    return asked_to_end;
}

}  // namespace orv
