// The colour decoders (15/16 and 24 bits a pixel) at 320x200 and 640x480,
// each timed beside its 8-bit counterpart decoding the same picture bytes
// through as many packets of the same bytes, so per picture byte both do the
// same work. Each row shows ratio = 8-bit time / colour time beside its
// bound (min): the colour decoder should be at least as fast per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "codec/Decoders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of stretches of `segment` bytes: a flat stretch is one byte
// value (so a run of any pixel size draws it), the others vary byte by byte.
template <class Flat>
Bytes Picture(int lineBytes, int height, int segment, Flat flat) {
    Bytes picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < lineBytes; ++x) {
            const int s = x / segment;
            picture.push_back(static_cast<std::uint8_t>(flat(s) ? (s * 13 + y * 3) % 61 + 1 : (x * 7 + y) % 251));
        }
    return picture;
}

void Append(Bytes& out, const Bytes& from, std::size_t at, int count) {
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(at), from.begin() + static_cast<std::ptrdiff_t>(at + count));
}
void AppendWord(Bytes& out, int word) { out.insert(out.end(), {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)}); }

// BYTE_RUN or DTA_BRUN (counts in units of `unit` bytes) of the picture:
// each line alternately a run and a literal of `segment` bytes.
Bytes BrunPayload(const Bytes& picture, int lineBytes, int height, int segment, int unit) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        out.push_back(0);
        for (int x = 0; x < lineBytes;) {
            const int n = std::min(segment, lineBytes - x);
            const bool run = (x / segment) % 2 == 0;
            out.push_back(static_cast<std::uint8_t>(run ? n / unit : -(n / unit)));
            Append(out, picture, static_cast<std::size_t>(y) * lineBytes + x, run ? unit : n);
            x += n;
        }
    }
    return out;
}
bool BrunFlat(int s) { return s % 2 == 0; }

// DELTA_FLC or DTA_LC of the picture's even lines (odd ones skipped): packets
// skip `segment` bytes, then set `segment`, alternately literal and run.
// Counts are in `unit` bytes (a word or a pixel), skips in `skipUnit`.
Bytes LcPayload(const Bytes& picture, int lineBytes, int height, int segment, int unit, int skipUnit) {
    Bytes out;
    AppendWord(out, (height + 1) / 2);
    for (int y = 0; y < height; y += 2) {
        if (y > 0) AppendWord(out, 0xFFFF);  // one line skipped
        const int packets = lineBytes / (2 * segment);
        AppendWord(out, packets);
        for (int p = 0; p < packets; ++p) {
            const bool literal = p % 2 == 0;
            out.push_back(static_cast<std::uint8_t>(segment / skipUnit));
            out.push_back(static_cast<std::uint8_t>(literal ? segment / unit : -(segment / unit)));
            Append(out, picture, static_cast<std::size_t>(y) * lineBytes + (2 * p + 1) * segment, literal ? segment : unit);
        }
    }
    return out;
}
bool LcFlat(int s) { return s % 4 != 1; }  // all but the literals' stretches

using Clock = std::chrono::steady_clock;

template <class Decode>
double TimedNs(Decode decode) {
    const Clock::time_point start = Clock::now();
    decode();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Decodes into two pictures, colour and 8-bit, in turns (which goes first
// alternates), so a loaded machine slows both alike. The benchmark's own
// time and bytes/s are the colour decoder's; refuses pictures that differ.
// A zeroed picture that starts on a page, so that both decoders' stores
// meet the same alignment.
class TPagePicture {
public:
    explicit TPagePicture(std::size_t bytes) : storage_(bytes + kPage), size_(bytes) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        start_ = storage_.data() + (kPage - address % kPage) % kPage;
    }
    std::uint8_t* data() const { return start_; }
    bool operator==(const TPagePicture& other) const { return std::equal(start_, start_ + size_, other.start_); }

private:
    static constexpr std::size_t kPage = 4096;
    Bytes storage_;
    std::size_t size_;
    std::uint8_t* start_;
};

template <class Colour, class Indexed>
void RunBeside(benchmark::State& state, std::size_t pictureBytes, Colour colour, Indexed indexed) {
    const TPagePicture colourPicture(pictureBytes), indexedPicture(pictureBytes);
    colour(colourPicture.data());
    indexed(indexedPicture.data());
    if (!(colourPicture == indexedPicture)) {
        state.SkipWithError("the two payloads draw different pictures");
        return;
    }
    double colourNs = 0, indexedNs = 0;
    bool colourFirst = true;
    for (auto _ : state) {
        const double before = colourFirst ? 0 : TimedNs([&] { indexed(indexedPicture.data()); });
        const double ns = TimedNs([&] { colour(colourPicture.data()); });
        const double after = colourFirst ? TimedNs([&] { indexed(indexedPicture.data()); }) : 0;
        state.SetIterationTime(ns / 1e9);
        colourNs += ns;
        indexedNs += before + after;
        colourFirst = !colourFirst;
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(pictureBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["ratio"] = indexedNs / colourNs;
    state.counters["min"] = 1.0;
    state.counters["GBps"] = bytes / colourNs;
    state.counters["8bit_GBps"] = bytes / indexedNs;
}

struct TShape {
    int width, height, pixelBytes, lineBytes;
    std::size_t pictureBytes;
};
TShape ShapeOf(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int pixelBytes = static_cast<int>(state.range(2));
    return {width, height, pixelBytes, width * pixelBytes, static_cast<std::size_t>(width) * height * pixelBytes};
}

// Runs of 6 pixels, literals of 6.
void BM_DtaBrunBesideByteRun(benchmark::State& state) {
    const TShape s = ShapeOf(state);
    const int segment = 6 * s.pixelBytes;
    const Bytes picture = Picture(s.lineBytes, s.height, segment, BrunFlat);
    const Bytes colour = BrunPayload(picture, s.lineBytes, s.height, segment, s.pixelBytes);
    const Bytes indexed = BrunPayload(picture, s.lineBytes, s.height, segment, 1);
    RunBeside(
        state, s.pictureBytes,
        [&](std::uint8_t* to) { zoetrel::decode::ColourByteRun(colour.data(), colour.size(), to, s.width, s.height, s.pixelBytes); },
        [&](std::uint8_t* to) { zoetrel::decode::ByteRun(indexed.data(), indexed.size(), to, s.lineBytes, s.height); });
}

// Half the lines change, in packets of 4 pixels after a skip of 4.
void BM_DtaLcBesideDeltaFlc(benchmark::State& state) {
    const TShape s = ShapeOf(state);
    const int segment = 4 * s.pixelBytes;
    const Bytes picture = Picture(s.lineBytes, s.height, segment, LcFlat);
    const Bytes colour = LcPayload(picture, s.lineBytes, s.height, segment, s.pixelBytes, s.pixelBytes);
    const Bytes indexed = LcPayload(picture, s.lineBytes, s.height, segment, 2, 1);
    zoetrel::decode::TChangedRows rows;
    RunBeside(
        state, s.pictureBytes,
        [&](std::uint8_t* to) {
            zoetrel::decode::ColourDeltaRows(colour.data(), colour.size(), to, s.width, s.height, s.pixelBytes, rows);
        },
        [&](std::uint8_t* to) { zoetrel::decode::DeltaFLCRows(indexed.data(), indexed.size(), to, s.lineBytes, s.height, rows); });
}

void BM_DtaCopyBesideFliCopy(benchmark::State& state) {
    const TShape s = ShapeOf(state);
    const Bytes picture = Picture(s.lineBytes, s.height, 6, BrunFlat);
    RunBeside(
        state, s.pictureBytes,
        [&](std::uint8_t* to) { zoetrel::decode::ColourCopy(picture.data(), picture.size(), to, s.width, s.height, s.pixelBytes); },
        [&](std::uint8_t* to) { zoetrel::decode::Copy(picture.data(), picture.size(), to, s.lineBytes, s.height); });
}

// Medians of repetitions, as one run on a loaded machine says little.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int bytes : {2, 3}) {
        b->Args({320, 200, bytes});
        b->Args({640, 480, bytes});
    }
    b->UseManualTime()->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DtaBrunBesideByteRun)->Apply(Sizes);
BENCHMARK(BM_DtaLcBesideDeltaFlc)->Apply(Sizes);
BENCHMARK(BM_DtaCopyBesideFliCopy)->Apply(Sizes);

}  // namespace
