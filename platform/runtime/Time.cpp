// The tick counter and sleeps on the monotonic clock.
#include "platform/runtime/Time.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/Probes.h"

namespace zp {
namespace {

std::uint64_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Both parts truncate, so a millisecond counts only once it has fully passed: 5 s and
    // 1,999,999 ns give 5001.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepUntil(const timespec& deadline) {
    // The deadline is absolute, so a sleep interrupted by a signal resumes with the same value and
    // does not grow longer. clock_nanosleep returns its error code instead of setting errno.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::atomic<int> gTimerPeriodRequests{0};

// The monotonic millisecond at which the tick counter reaches `tick`, or
// none when it has already.
std::optional<std::uint64_t> TickTarget(std::uint32_t tick) {
    const std::uint64_t nowMs = MonotonicMilliseconds();
    // The subtraction wraps at 32 bits and is then read as signed, so it holds across a wrap of
    // the counter: at 0xFFFFFFF0, tick 0x10 is 32 ahead. A tick 2^31 or more ahead counts as
    // already reached.
    const auto ahead = static_cast<std::int32_t>(tick - static_cast<std::uint32_t>(nowMs));
    if (ahead <= 0) return std::nullopt;
    // Added to the 64-bit reading, so the target itself does not wrap with the tick.
    return nowMs + static_cast<std::uint64_t>(ahead);
}

}  // namespace

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(MonotonicMilliseconds()); }

void Sleep(std::uint32_t milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The product needs 64 bits, as 5000 ms in nanoseconds already exceeds 32. The sum may pass
    // one second, and tv_nsec must stay below 1,000,000,000, hence the split below: 900,000,000 ns
    // plus 250 ms carries one second and leaves 150,000,000.
    std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_nsec) + std::uint64_t{milliseconds} * 1000000u;
    timespec deadline{now.tv_sec + static_cast<time_t>(nanoseconds / 1000000000u),
                      static_cast<long>(nanoseconds % 1000000000u)};
    SleepUntil(deadline);
}

void SleepUntilTick(std::uint32_t tick) {
    const std::optional<std::uint64_t> target = TickTarget(tick);
    if (!target) return;
    // The tick counter steps at whole milliseconds of the same clock.
    timespec deadline{static_cast<time_t>(*target / 1000u), static_cast<long>(*target % 1000u) * 1000000L};
    SleepUntil(deadline);
}

// steady_clock is CLOCK_MONOTONIC, the tick counter's clock.
std::chrono::steady_clock::time_point TickTime(std::uint32_t tick) {
    const std::optional<std::uint64_t> target = TickTarget(tick);
    if (!target) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*target));
}

unsigned timeBeginPeriod(unsigned) {
    // The requested period is ignored and only the balance of calls is kept. Relaxed order is
    // enough because the counter guards no other data.
    gTimerPeriodRequests.fetch_add(1, std::memory_order_relaxed);
    return 0;  // TIMERR_NOERROR
}

unsigned timeEndPeriod(unsigned) {
    gTimerPeriodRequests.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

int TimerPeriodRequests() { return gTimerPeriodRequests.load(std::memory_order_relaxed); }

}  // namespace zp
