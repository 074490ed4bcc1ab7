// The tick counter, sleeping and timer resolution requests.
#pragma once

#include <chrono>
#include <cstdint>

namespace zp {

// Milliseconds of a monotonic clock, wrapping at 32 bits.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);  // 0 yields the rest of the time slice
// Sleeps until GetTickCount() reaches `tick` (compared as a signed 32-bit
// difference), waking on an absolute deadline so that no core is burnt.
void SleepUntilTick(std::uint32_t tick);
// The moment GetTickCount() reaches `tick`, for waits with a deadline; a
// tick already reached is now.
std::chrono::steady_clock::time_point TickTime(std::uint32_t tick);

// Timer resolution requests; tests read their count (Probes.h) to check that a
// run restores it.
unsigned timeBeginPeriod(unsigned milliseconds);
unsigned timeEndPeriod(unsigned milliseconds);

}  // namespace zp
