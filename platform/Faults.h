// Fault injection for tests: make the Nth allocation, read or seek fail, or
// let files end early, so error paths can be swept exhaustively.
#pragma once

#include <cstdint>

namespace zp::faults {

// n counts from this call, 1-based; 0 switches the fault off.
void FailAllocationAt(long n);
void FailReadAt(long n);
void FailSeekAt(long n);
// Files opened from now on read as if they ended at `bytes` (negative: off).
// Files already open are cut at their next read.
void CutFilesAt(std::int64_t bytes);
void Reset();  // all faults off, counters to 0

// Calls counted since the last Reset.
long Allocations();
long Reads();
long Seeks();

}  // namespace zp::faults
