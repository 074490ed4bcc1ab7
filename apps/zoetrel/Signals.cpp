#include "Signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Temporaries.h"
#include "platform/ui/Application.h"

namespace zoetrel::cli {
namespace {

std::atomic<int> received{0};

// The watching thread tells the application, so it must be gone before the
// application is: it is stopped by an exit handler, which runs before static
// objects made earlier are destroyed.
struct TWatch {
    sigset_t signals{};
    int signalFd = -1;
    int stopFd = -1;
    std::thread thread;
};
TWatch* watch = nullptr;

std::mutex cleanupsLock;
std::vector<const std::function<void()>*> cleanups;

[[noreturn]] void EndWithCleanups(int signal) {
    // Held until the end: a guard being destroyed waits, its file is ours to remove.
    cleanupsLock.lock();
    for (const auto* cleanup : cleanups) (*cleanup)();
    RemoveTemporaries();
    _exit(InterruptedExitCode(signal));
}

void Handle(int signal) {
    const bool second = received.exchange(signal) != 0;
    {
        std::lock_guard lock(cleanupsLock);
        if (!second && cleanups.empty()) {
            if (zp::Application) zp::Application->Terminate();
            return;
        }
    }
    EndWithCleanups(signal);
}

void WaitForSignals(int signalFd, int stopFd) {
    pollfd waits[] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) == sizeof info) Handle(static_cast<int>(info.ssi_signo));
    }
}

// A signal still pending was sent before the process finished: it asks for its exit code.
int PendingSignal(const sigset_t& signals) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int signal : {SIGINT, SIGTERM})
        if (sigismember(&signals, signal) && sigismember(&pending, signal)) return signal;
    return 0;
}

void StopWatching() {
    std::uint64_t one = 1;
    if (write(watch->stopFd, &one, sizeof one) != sizeof one) return;  // the thread cannot be told: leave it be
    watch->thread.join();
    close(watch->signalFd);
    close(watch->stopFd);
    const int late = PendingSignal(watch->signals);
    delete watch;
    watch = nullptr;
    if (late) EndWithCleanups(late);
}

}  // namespace

void WatchInterrupts() {
    if (watch) return;
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM}) {
        // One ignored from the start (a background job of a script) stays ignored.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || stopFd < 0) {
        // Without a watcher the signals do what they always do: end the process.
        if (signalFd >= 0) close(signalFd);
        if (stopFd >= 0) close(stopFd);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return;
    }
    watch = new TWatch{signals, signalFd, stopFd, std::thread(WaitForSignals, signalFd, stopFd)};
    std::atexit(StopWatching);
}

int InterruptSignal() { return received.load(); }

TSignalCleanup::TSignalCleanup(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {
    std::lock_guard lock(cleanupsLock);
    cleanups.push_back(&cleanup_);
}

TSignalCleanup::~TSignalCleanup() {
    std::lock_guard lock(cleanupsLock);
    std::erase(cleanups, &cleanup_);
}

}  // namespace zoetrel::cli
