// The colour decoders (15/16 and 24 bits a pixel) at 320x200 and 640x480,
// in picture bytes a second beside the 8-bit decoders of the same pictures:
// per pixel byte they should cost what the palettised ones do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "codec/Decoders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of short runs and literal stretches, as real animations hold.
std::uint8_t PatternByte(int x, int y, int frame) { return static_cast<std::uint8_t>(((x / 7) * 13 + y * 3 + frame) % 61); }

// DTA_BRUN lines: alternately a run of 6 pixels and a literal of 6.
Bytes BrunPayload(int width, int height, int pixelBytes) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        out.push_back(0);
        for (int x = 0; x < width;) {
            const int run = std::min(6, width - x);
            const bool repeat = (x / 6) % 2 == 0;
            out.push_back(static_cast<std::uint8_t>(repeat ? run : -run));
            for (int k = 0; k < (repeat ? 1 : run); ++k)
                for (int b = 0; b < pixelBytes; ++b) out.push_back(PatternByte(x + k, y, b));
            x += run;
        }
    }
    return out;
}

// DTA_LC: every other line changes, in packets of 4 literal pixels after a skip of 4.
Bytes LcPayload(int width, int height, int pixelBytes) {
    Bytes out{static_cast<std::uint8_t>(height / 2), static_cast<std::uint8_t>((height / 2) >> 8)};
    for (int y = 0; y < height / 2; ++y) {
        const int packets = width / 8;
        out.insert(out.end(), {static_cast<std::uint8_t>(packets), static_cast<std::uint8_t>(packets >> 8)});
        for (int p = 0; p < packets; ++p) {
            out.insert(out.end(), {4, 4});
            for (int k = 0; k < 4 * pixelBytes; ++k) out.push_back(PatternByte(p * 8 + k, y, 1));
        }
        if (y + 1 < height / 2) out.insert(out.end(), {0xFF, 0xFF});  // skip one line
    }
    return out;
}

template <class Decode>
void Run(benchmark::State& state, const Bytes& payload, int width, int height, int pixelBytes, Decode decode) {
    Bytes picture(static_cast<std::size_t>(width) * height * pixelBytes);
    for (auto _ : state) {
        decode(payload.data(), payload.size(), picture.data(), width, height, pixelBytes);
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(picture.size()));
}

void BM_ColourBrun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int pixelBytes = static_cast<int>(state.range(2));
    Run(state, BrunPayload(width, height, pixelBytes), width, height, pixelBytes, zoetrel::decode::ColourByteRun);
}

void BM_ColourLc(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int pixelBytes = static_cast<int>(state.range(2));
    zoetrel::decode::TChangedRows rows;
    Run(state, LcPayload(width, height, pixelBytes), width, height, pixelBytes,
        [&](const std::uint8_t* p, std::size_t n, std::uint8_t* picture, int w, int h, int b) {
            return zoetrel::decode::ColourDeltaRows(p, n, picture, w, h, b, rows);
        });
}

void BM_ColourCopy(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int pixelBytes = static_cast<int>(state.range(2));
    Run(state, Bytes(static_cast<std::size_t>(width) * height * pixelBytes, 7), width, height, pixelBytes,
        zoetrel::decode::ColourCopy);
}

// The 8-bit BYTE_RUN of the same shape of picture, for the per-byte comparison.
void BM_IndexedBrunForComparison(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Run(state, BrunPayload(width, height, 1), width, height, 1,
        [](const std::uint8_t* p, std::size_t n, std::uint8_t* picture, int w, int h, int) {
            return zoetrel::decode::ByteRun(p, n, picture, w, h);
        });
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int bytes : {2, 3}) {
        b->Args({320, 200, bytes});
        b->Args({640, 480, bytes});
    }
}

BENCHMARK(BM_ColourBrun)->Apply(Sizes);
BENCHMARK(BM_ColourLc)->Apply(Sizes);
BENCHMARK(BM_ColourCopy)->Apply(Sizes);
BENCHMARK(BM_IndexedBrunForComparison)->Args({320, 200, 1})->Args({640, 480, 1});

}  // namespace
