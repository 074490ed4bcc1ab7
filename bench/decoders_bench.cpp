// The chunk decoders on payloads like real files carry: 320x200 pictures of
// flat bands with a detailed sprite moving over them, encoded by the writer,
// and the corpus's full pictures. Each figure that has a bound is shown next
// to what it is held against, timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Against.h"
#include "component/Internals.h"
#include "codec/Decoders.h"
#include "platform/runtime/ByteCursor.h"
#include "platform/ui/Forms.h"
#include "writer/FlicWriter.h"

namespace {

using zoetrel::bench::RunAgainst;
using zoetrel::bench::TBound;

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

void BM_DeltaFLI(benchmark::State& state) {
    DecodeEach(state, zoetrel::decode::DeltaFLI, Deltas(zoetrel::writer::EncodeDeltaFLI));
}
void BM_DeltaFLC(benchmark::State& state) {
    DecodeEach(state, zoetrel::decode::DeltaFLC, Deltas(zoetrel::writer::EncodeDeltaFLC));
}

BENCHMARK(BM_DeltaFLI);
BENCHMARK(BM_DeltaFLC);

// BYTE_RUN as it was decoded before: every packet checked through the
// cursor and copied by a call sized to it. Kept to show the speed-up.
[[gnu::noinline]] bool ByteRunPerPacketCall(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame,
                                            int width, int height) {
    zp::ByteCursor in(payload, size);
    const auto lineWidth = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = frame + static_cast<std::size_t>(y) * lineWidth;
        if (!in.skip(1)) return false;
        for (std::size_t x = 0; x < lineWidth;) {
            int n;
            if (!in.s8(n)) return false;
            const auto run = static_cast<std::size_t>(n < 0 ? -n : n);
            const std::size_t room = x < lineWidth ? std::min(run, lineWidth - x) : 0;
            if (n < 0) {
                const std::uint8_t* bytes = in.take(run);
                if (!bytes) return false;
                if (room) std::memcpy(line + x, bytes, room);
            } else {
                std::uint8_t value;
                if (!in.u8(value)) return false;
                if (room) std::memset(line + x, value, room);
            }
            x += run;
        }
    }
    return true;
}

struct TPicturePayload {
    Bytes payload;
    int width, height;
};

// Speed-up of ByteRun over the per-packet decoding, on the same payloads.
void ByteRunAgainstBefore(benchmark::State& state, const std::vector<TPicturePayload>& pictures) {
    if (pictures.empty()) {
        state.SkipWithError("no BYTE_RUN picture (corpus missing?)");
        return;
    }
    std::vector<Bytes> frames;
    for (const TPicturePayload& p : pictures) frames.emplace_back(static_cast<std::size_t>(p.width) * p.height);
    auto decodeAll = [&](zoetrel::decode::PictureDecoder decode) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const TPicturePayload& p = pictures[i];
            benchmark::DoNotOptimize(decode(p.payload.data(), p.payload.size(), frames[i].data(), p.width, p.height));
        }
    };
    RunAgainst(
        state, [&] { decodeAll(zoetrel::decode::ByteRun); }, [&] { decodeAll(ByteRunPerPacketCall); },
        TBound::atLeast, 2.0, true);
    state.counters["pictures"] = static_cast<double>(pictures.size());
}

void BM_ByteRunWriterPicture(benchmark::State& state) {
    std::vector<TPicturePayload> pictures;
    for (int t : {0, 5, 11})
        pictures.push_back({zoetrel::writer::EncodeByteRun(MovingPicture(t), kWidth, kHeight), kWidth, kHeight});
    ByteRunAgainstBefore(state, pictures);
}
BENCHMARK(BM_ByteRunWriterPicture)->Unit(benchmark::kMicrosecond);

// Every BYTE_RUN chunk of the corpus's files: their full pictures.
std::vector<TPicturePayload> CorpusByteRunPictures() {
    std::vector<TPicturePayload> pictures;
    const std::filesystem::path corpus = ZOETREL_CORPUS_DIR;
    for (const char* name : {"a.fli", "APACHE.FLI", "ANN2.FLI", "MiniVMDOS_test.fli", "2422.flc", "COPY.FLC",
                             "Settler_Run.flc"}) {
        if (!std::filesystem::exists(corpus / name)) continue;
        zp::TForm form(nullptr);
        auto* player = new zoetrel::TZoetrel(&form);  // owned by the form
        player->FileName((corpus / name).string());
        player->PlayFrom(zoetrel::plRAM);
        player->Open();
        if (!zoetrel::detail::Internals::Loaded(*player)) continue;
        const zoetrel::TFlicHeader& header = zoetrel::detail::Internals::Header(*player);
        for (int record = 0; record < header.frames; ++record) {
            const zoetrel::TFrameRecord& frame = zoetrel::detail::Internals::Record(*player, record);
            for (const zoetrel::TChunkEntry& chunk : frame.chunks) {
                if (chunk.type != zoetrel::BYTE_RUN) continue;
                const std::size_t size = zoetrel::decode::PayloadSize(chunk);
                pictures.push_back({Bytes(chunk.data, chunk.data + size), header.width, header.height});
            }
        }
    }
    return pictures;
}

void BM_ByteRunCorpusPictures(benchmark::State& state) {
    static const std::vector<TPicturePayload> pictures = CorpusByteRunPictures();
    ByteRunAgainstBefore(state, pictures);
}
BENCHMARK(BM_ByteRunCorpusPictures)->Unit(benchmark::kMicrosecond);

// FLI_COPY and BLACK next to memcpy and memset of the same picture.
void BM_CopyAgainstMemcpy(benchmark::State& state) {
    const Bytes payload = MovingPicture(7);
    Bytes frame(payload.size()), copy(payload.size());
    RunAgainst(
        state, [&] { zoetrel::decode::Copy(payload.data(), payload.size(), frame.data(), kWidth, kHeight); },
        [&] { std::memcpy(copy.data(), payload.data(), payload.size()); }, TBound::atMost, 1.1);
}
BENCHMARK(BM_CopyAgainstMemcpy);

void BM_BlackAgainstMemset(benchmark::State& state) {
    Bytes frame(static_cast<std::size_t>(kWidth) * kHeight), cleared(frame.size());
    RunAgainst(
        state, [&] { zoetrel::decode::Black(nullptr, 0, frame.data(), kWidth, kHeight); },
        [&] { std::memset(cleared.data(), 0, cleared.size()); }, TBound::atMost, 1.1);
}
BENCHMARK(BM_BlackAgainstMemset);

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
