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
// read(2)-level calls made by file routines, to show that reads are buffered.
long SystemReads();

// Hooks for the platform's own routines.
namespace detail {
// Each counts the call and tells whether it is the one to fail.
bool NextAllocationFails();
bool NextReadFails();
bool NextSeekFails();
void CountSystemRead();
std::int64_t CutSize();  // negative: no cut
}  // namespace detail

}  // namespace zp::faults
