// The tick counter and sleeps on the monotonic clock.
#include "platform/runtime/Time.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/Probes.h"

namespace zp {
namespace {

std::uint64_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepUntil(const timespec& deadline) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::atomic<int> gTimerPeriodRequests{0};

}  // namespace

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(MonotonicMilliseconds()); }

void Sleep(std::uint32_t milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_nsec) + std::uint64_t{milliseconds} * 1000000u;
    timespec deadline{now.tv_sec + static_cast<time_t>(nanoseconds / 1000000000u),
                      static_cast<long>(nanoseconds % 1000000000u)};
    SleepUntil(deadline);
}

void SleepUntilTick(std::uint32_t tick) {
    std::uint64_t nowMs = MonotonicMilliseconds();
    auto ahead = static_cast<std::int32_t>(tick - static_cast<std::uint32_t>(nowMs));
    if (ahead <= 0) return;
    // The tick counter steps at whole milliseconds of the same clock.
    std::uint64_t target = nowMs + static_cast<std::uint64_t>(ahead);
    timespec deadline{static_cast<time_t>(target / 1000u), static_cast<long>(target % 1000u) * 1000000L};
    SleepUntil(deadline);
}

unsigned timeBeginPeriod(unsigned) {
    gTimerPeriodRequests.fetch_add(1, std::memory_order_relaxed);
    return 0;  // TIMERR_NOERROR
}

unsigned timeEndPeriod(unsigned) {
    gTimerPeriodRequests.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

int TimerPeriodRequests() { return gTimerPeriodRequests.load(std::memory_order_relaxed); }

}  // namespace zp
