// A figure next to the memory operation it is held against, both timed in
// the same run: the counters show the ratio and the bound it must meet.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zoetrel::bench {

enum class TBound { atMost, atLeast };

// Times `work` over the benchmark's iterations, and `reference` as often
// in slices of about a millisecond between them, so that a burst of other
// work on the machine hits both alike; the ratio is the median slice's.
// ratio = work's time / reference's time, unless `speedup`: then
// reference's time / work's time (how many times faster work is).
template <class Work, class Reference>
void RunAgainst(benchmark::State& state, Work work, Reference reference, TBound bound, double limit,
                bool speedup = false) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds kSlice{1000};
    std::vector<double> ratios;
    double workNs = 0, referenceNs = 0;
    benchmark::IterationCount sliceLength = 1, inSlice = 0, referenceRuns = 0;
    Clock::time_point sliceStart = Clock::now();
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
        if (++inSlice < sliceLength) continue;
        const Clock::time_point workEnd = Clock::now();
        state.PauseTiming();
        const Clock::time_point referenceStart = Clock::now();
        for (benchmark::IterationCount i = 0; i < inSlice; ++i) {
            reference();
            benchmark::ClobberMemory();
        }
        const double sliceWork = std::chrono::duration<double, std::nano>(workEnd - sliceStart).count();
        const double sliceReference = std::chrono::duration<double, std::nano>(Clock::now() - referenceStart).count();
        workNs += sliceWork;
        referenceNs += sliceReference;
        referenceRuns += inSlice;
        if (workEnd - sliceStart >= kSlice) ratios.push_back(speedup ? sliceReference / sliceWork : sliceWork / sliceReference);
        else sliceLength *= 2;
        inSlice = 0;
        state.ResumeTiming();
        sliceStart = Clock::now();
    }
    double ratio = speedup ? referenceNs / workNs : workNs / referenceNs;
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        ratio = ratios[ratios.size() / 2];
    }
    state.counters["ratio"] = ratio;
    state.counters[bound == TBound::atMost ? "max" : "min"] = limit;
    state.counters["ref_us"] = referenceRuns > 0 ? referenceNs / static_cast<double>(referenceRuns) / 1000.0 : 0;
    const bool met = bound == TBound::atMost ? ratio <= limit : ratio >= limit;
    state.counters["met"] = met ? 1 : 0;
}

}  // namespace zoetrel::bench
