// Where the run-time's own routines meet the faults a test armed
// (platform/Probes.h). Internal to the platform layer.
#pragma once

#include <cstdint>

namespace zp::faults::detail {

// Each counts the call and tells whether it is the one to fail.
bool NextAllocationFails();
bool NextReadFails();
bool NextSeekFails();
void CountSystemRead();
std::int64_t CutSize();  // negative: no cut

}  // namespace zp::faults::detail
