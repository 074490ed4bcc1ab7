// The chunk decoders on payloads like real files carry: 320x200 pictures of
// flat bands with a detailed sprite moving over them, encoded by the writer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decode/Decoders.h"
#include "writer/FlicWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kWidth = 320, kHeight = 200, kFrames = 32;

// Frame t: horizontal bands of one colour per 12 pixels, a 48x48 textured
// sprite moving 4 pixels right and 2 down per frame, a scrolling ticker row.
Bytes MovingPicture(int t) {
    Bytes picture(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t value = static_cast<std::uint8_t>(16 + (x / 12 + y / 25) % 32);
            if (y >= 180 && y < 188) value = static_cast<std::uint8_t>(((x + 3 * t) / 3 * 7 + y) % 96);
            int sx = x - (20 + 4 * t), sy = y - (30 + 2 * t);
            if (sx >= 0 && sx < 48 && sy >= 0 && sy < 48) value = static_cast<std::uint8_t>(128 + (sx * sy + sx) % 64);
            picture[static_cast<std::size_t>(y) * kWidth + x] = value;
        }
    }
    return picture;
}

using Encoder = Bytes (*)(const Bytes&, const Bytes&, int, int);

std::vector<Bytes> Deltas(Encoder encode) {
    std::vector<Bytes> deltas;
    Bytes previous = MovingPicture(0);
    for (int t = 1; t <= kFrames; ++t) {
        Bytes next = MovingPicture(t);
        deltas.push_back(encode(previous, next, kWidth, kHeight));
        previous = std::move(next);
    }
    return deltas;
}

using zoetrel::decode::PictureDecoder;

// Decodes the payloads in turn; reports decoded payload bytes and frames.
void DecodeEach(benchmark::State& state, PictureDecoder decode, const std::vector<Bytes>& payloads) {
    Bytes frame = MovingPicture(0);
    std::size_t i = 0, payloadBytes = 0;
    for (auto _ : state) {
        const Bytes& payload = payloads[i];
        benchmark::DoNotOptimize(decode(payload.data(), payload.size(), frame.data(), kWidth, kHeight));
        benchmark::ClobberMemory();
        payloadBytes += payload.size();
        i = (i + 1) % payloads.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(payloadBytes));
    state.SetItemsProcessed(state.iterations());
    state.counters["payload_bytes"] = static_cast<double>(payloadBytes) / static_cast<double>(state.iterations());
}

void BM_ByteRun(benchmark::State& state) {
    DecodeEach(state, zoetrel::decode::ByteRun, {zoetrel::writer::EncodeByteRun(MovingPicture(5), kWidth, kHeight)});
}
void BM_DeltaFLI(benchmark::State& state) {
    DecodeEach(state, zoetrel::decode::DeltaFLI, Deltas(zoetrel::writer::EncodeDeltaFLI));
}
void BM_DeltaFLC(benchmark::State& state) {
    DecodeEach(state, zoetrel::decode::DeltaFLC, Deltas(zoetrel::writer::EncodeDeltaFLC));
}
void BM_Copy(benchmark::State& state) { DecodeEach(state, zoetrel::decode::Copy, {MovingPicture(7)}); }

BENCHMARK(BM_ByteRun);
BENCHMARK(BM_DeltaFLI);
BENCHMARK(BM_DeltaFLC);
BENCHMARK(BM_Copy);

// Word runs: FillWord against the plain two-bytes-per-step loop it replaces
// (kept out of line, as FillWord is behind the library boundary).
[[gnu::noinline]] void ByteLoopFill(std::uint8_t* dest, std::size_t count, std::uint16_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        dest[2 * i] = static_cast<std::uint8_t>(value);
        dest[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

template <void (*Fill)(std::uint8_t*, std::size_t, std::uint16_t)>
void BM_WordRun(benchmark::State& state) {
    const auto words = static_cast<std::size_t>(state.range(0));
    Bytes line(2 * words + 1);
    std::uint16_t value = 0x1234;
    for (auto _ : state) {
        Fill(line.data() + 1, words, value++);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * words));
}

BENCHMARK_TEMPLATE(BM_WordRun, zoetrel::decode::FillWord)->Arg(2)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK_TEMPLATE(BM_WordRun, ByteLoopFill)->Arg(2)->Arg(8)->Arg(32)->Arg(128);

}  // namespace
