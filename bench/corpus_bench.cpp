// Whole real files: Open into memory once, then decode every frame record
// of a plain run, as the playback thread does, into a frame buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "component/Internals.h"
#include "platform/ui/Forms.h"
#include "zoetrel/FlicPlayer.h"

namespace {

using zoetrel::detail::Internals;

// The benchmark's argument is an index into this list, and the registration takes its range from
// the list's size, so a name added here is run too.
const char* const kFiles[] = {"a.fli", "APACHE.FLI", "MiniVMDOS_test.fli", "2422.flc", "COPY.FLC", "Settler_Run.flc"};

void BM_DecodeFile(benchmark::State& state) {
    const std::string name = kFiles[state.range(0)];
    const std::string path = std::string(ZOETREL_CORPUS_DIR) + "/" + name;
    state.SetLabel(name);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("corpus file not found");
        return;
    }
    zp::TForm form(nullptr);
    auto* player = new zoetrel::TZoetrel(&form);  // owned by the form
    player->FileName(path);
    player->PlayFrom(zoetrel::plRAM);
    player->Open();
    if (!Internals::Loaded(*player)) {
        state.SkipWithError("file did not open");
        return;
    }
    const zoetrel::TFlicHeader& header = Internals::Header(*player);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(header.width) * header.height);
    Internals::FrameBuffer(*player) = frame.data();
    for (auto _ : state) {
        // Records run in order because a delta record changes the picture left by the one before;
        // the buffer is not cleared between passes.
        for (int record = 0; record < header.frames; ++record)
            Internals::DrawFrame(*player, static_cast<std::uint16_t>(record));
        benchmark::ClobberMemory();
    }
    // The frame vector is destroyed before the form that owns the player, so the borrowed pointer
    // is cleared while the buffer still exists.
    Internals::FrameBuffer(*player) = nullptr;
    state.SetItemsProcessed(state.iterations() * header.frames);
    // Counts picture bytes at one a pixel, not file bytes: a 320x200 file adds 64000 a frame.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.frames * frame.size()));
}

// DenseRange includes both ends, hence the - 1: six names give 0 to 5.
BENCHMARK(BM_DecodeFile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
