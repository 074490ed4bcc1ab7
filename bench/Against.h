// A figure next to the memory operation it is held against, both timed in
// the same run: the counters show the ratio and the bound it must meet.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace zoetrel::bench {

enum class TBound { atMost, atLeast };

// Times `work` over the benchmark's iterations, then `reference` as often.
// ratio = work's time / reference's time, unless `speedup`: then
// reference's time / work's time (how many times faster work is).
template <class Work, class Reference>
void RunAgainst(benchmark::State& state, Work work, Reference reference, TBound bound, double limit,
                bool speedup = false) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
    const double workNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const Clock::time_point referenceStart = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        reference();
        benchmark::ClobberMemory();
    }
    const double referenceNs = std::chrono::duration<double, std::nano>(Clock::now() - referenceStart).count();
    const double ratio = speedup ? referenceNs / workNs : workNs / referenceNs;
    state.counters["ratio"] = ratio;
    state.counters[bound == TBound::atMost ? "max" : "min"] = limit;
    state.counters["ref_us"] = referenceNs / static_cast<double>(state.iterations()) / 1000.0;
    const bool met = bound == TBound::atMost ? ratio <= limit : ratio >= limit;
    state.counters["met"] = met ? 1 : 0;
}

}  // namespace zoetrel::bench
