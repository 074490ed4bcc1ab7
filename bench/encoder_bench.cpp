// TFlicWriter on a whole synthetic 320 x 200 animation, in frames per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zoetrel/FlicWriter.h"

namespace {

constexpr int kWidth = 320, kHeight = 200, kFrames = 32;

// Flat bands with a textured sprite moving over them, as in the decoder benchmarks.
std::vector<std::uint8_t> MovingPicture(int t) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Bands use indices 16 to 47 and the sprite 128 to 191, so the two never share a
            // value. At x 319, y 199 the sum 26 + 7 wraps to 1, giving 17.
            auto value = static_cast<std::uint8_t>(16 + (x / 12 + y / 25) % 32);
            // In the last frame, t = 31, the sprite covers x 144 to 191 and y 92 to 139, so it
            // stays whole inside the picture.
            const int sx = x - (20 + 4 * t), sy = y - (30 + 2 * t);
            if (sx >= 0 && sx < 48 && sy >= 0 && sy < 48) value = static_cast<std::uint8_t>(128 + (sx * sy + sx) % 64);
            picture[static_cast<std::size_t>(y) * kWidth + x] = value;
        }
    }
    return picture;
}

void WriteAnimation(benchmark::State& state, zoetrel::TFlicKind kind) {
    std::vector<std::vector<std::uint8_t>> pictures;
    // The pictures are made before the timed loop, so that drawing them does not count as the
    // writer's time.
    for (int t = 0; t < kFrames; ++t) pictures.push_back(MovingPicture(t));
    zoetrel::TRGB palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 128};
    // The process id keeps benchmark processes running at the same time from writing to one file.
    const std::string path = (std::filesystem::temp_directory_path() / ("zoetrel-bench-" + std::to_string(getpid()))).string();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration writes the whole animation again to the same path, so setting up the
        // writer and finishing the file count in the time.
        zoetrel::TFlicWriter writer(path, {.kind = kind, .width = kWidth, .height = kHeight});
        for (const auto& picture : pictures) writer.AddFrame(picture, palette);
        writer.Finish();
        bytes = writer.BytesWritten();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_WriteFlc(benchmark::State& state) { WriteAnimation(state, zoetrel::TFlicKind::FLC); }
void BM_WriteFli(benchmark::State& state) { WriteAnimation(state, zoetrel::TFlicKind::FLI); }

BENCHMARK(BM_WriteFlc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFli)->Unit(benchmark::kMillisecond);

}  // namespace
