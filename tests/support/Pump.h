// Bounded waits for tests that keep the synchronize queue running, so a
// playback run blocked in Synchronize can go on.
#pragma once

#include <chrono>
#include <functional>

#include "platform/runtime/Threads.h"

namespace zoetrel::testing {

// How long a wait for something that must happen may take before the test
// gives up: a guard against hangs, not a speed limit, so it is generous
// enough for a whole corpus file under ThreadSanitizer on a busy two-core machine.
constexpr int kHangGuardMs = 120000;

// Runs what other threads hand over until done() holds or timeoutMs passed.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kHangGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        zp::CheckSynchronize(1);
    }
    return true;
}

}  // namespace zoetrel::testing
