// Counters and armed faults are global atomics: the playback thread reads and
// allocates while a test on the user-interface thread arms the next fault.
#include "platform/runtime/Faults.h"

#include <atomic>

#include "platform/Probes.h"

namespace zp::faults {
namespace {

struct TCountedFault {
    std::atomic<long> calls{0};
    std::atomic<long> failAt{0};  // 0: off; otherwise the call number that fails

    void Arm(long n) { failAt.store(n <= 0 ? 0 : calls.load() + n); }
    // The armed call fails once: the exchange disarms it.
    bool Next() {
        long call = calls.fetch_add(1) + 1;
        long armed = failAt.load();
        return armed != 0 && call == armed && failAt.compare_exchange_strong(armed, 0);
    }
    void Reset() {
        calls.store(0);
        failAt.store(0);
    }
};

TCountedFault gAllocations, gReads, gSeeks;
std::atomic<long> gSystemReads{0};
std::atomic<std::int64_t> gCut{-1};

}  // namespace

void FailAllocationAt(long n) { gAllocations.Arm(n); }
void FailReadAt(long n) { gReads.Arm(n); }
void FailSeekAt(long n) { gSeeks.Arm(n); }
void CutFilesAt(std::int64_t bytes) { gCut.store(bytes < 0 ? -1 : bytes); }

void Reset() {
    gAllocations.Reset();
    gReads.Reset();
    gSeeks.Reset();
    gSystemReads.store(0);
    gCut.store(-1);
}

long Allocations() { return gAllocations.calls.load(); }
long Reads() { return gReads.calls.load(); }
long Seeks() { return gSeeks.calls.load(); }
long SystemReads() { return gSystemReads.load(); }

namespace detail {
bool NextAllocationFails() { return gAllocations.Next(); }
bool NextReadFails() { return gReads.Next(); }
bool NextSeekFails() { return gSeeks.Next(); }
void CountSystemRead() { gSystemReads.fetch_add(1, std::memory_order_relaxed); }
std::int64_t CutSize() { return gCut.load(); }
}  // namespace detail

}  // namespace zp::faults
