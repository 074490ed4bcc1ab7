// SIGINT and SIGTERM end the command as quitting does: the application is
// told to terminate, the command stops its run and waits for its end, and
// exits with 128 + the signal's number (130, 143).
#pragma once

namespace zoetrel::cli {

// Blocks both signals in every thread and has one thread of its own wait for
// them, so no handler runs inside the program's work. Call it before any
// other thread starts. A second signal while the first is handled ends the
// process at once.
void WatchInterrupts();

// 0, or the signal that asked the command to end.
int InterruptSignal();

// 128 + the signal, the shell's exit code for a command that a signal ended.
inline int InterruptedExitCode(int signal) { return 128 + signal; }

}  // namespace zoetrel::cli
