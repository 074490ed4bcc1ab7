#include "Signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Temporaries.h"
#include "platform/ui/Application.h"

namespace zoetrel::cli {
namespace {

std::atomic<int> received{0};

void WaitForSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (received.exchange(signal) != 0) {
            RemoveTemporaries();
            _exit(InterruptedExitCode(signal));
        }
        if (zp::Application) zp::Application->Terminate();
    }
}

}  // namespace

void WatchInterrupts() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM}) {
        // One ignored from the start (a background job of a script) stays ignored.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForSignals, signals).detach();
}

int InterruptSignal() { return received.load(); }

}  // namespace zoetrel::cli
