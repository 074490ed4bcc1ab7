// SIGINT and SIGTERM end the command as quitting does: the application is
// told to terminate, the command stops its run and waits for its end, and
// exits with 128 + the signal's number (130, 143).
#pragma once

#include <functional>

namespace zoetrel::cli {

// Blocks both signals in every thread and has one thread of its own wait for
// them, so no handler runs inside the program's work. Call it before any
// other thread starts. The thread is stopped and joined when the process
// exits, before the application object it tells is destroyed; a signal that
// comes after that still gives the exit code it asks for. A second signal
// while the first is handled ends the process at once.
void WatchInterrupts();

// 0, or the signal that asked the command to end.
int InterruptSignal();

// 128 + the signal, the shell's exit code for a command that a signal ended.
inline int InterruptedExitCode(int signal) { return 128 + signal; }

// For work that cannot stop part-way (a long encode): while a guard lives, a
// signal runs its cleanup on the watching thread (remove a temporary file, say)
// and ends the process at once with InterruptedExitCode. A second signal runs
// the cleanups too. Ending the guard waits for a cleanup in progress, so its
// owner may rename or remove the file itself afterwards.
class TSignalCleanup {
public:
    explicit TSignalCleanup(std::function<void()> cleanup);
    ~TSignalCleanup();
    TSignalCleanup(const TSignalCleanup&) = delete;
    TSignalCleanup& operator=(const TSignalCleanup&) = delete;

private:
    std::function<void()> cleanup_;
};

}  // namespace zoetrel::cli
