// Files written by TFlicWriter, played back through the component's own
// reader and decoders: what each record shows and which chunks it holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "component/Internals.h"
#include "platform/ui/Forms.h"
#include "zoetrel/FlicPlayer.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel {
inline bool operator==(const TRGB& a, const TRGB& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }
inline void PrintTo(const TRGB& c, std::ostream* os) { *os << int(c.red) << "/" << int(c.green) << "/" << int(c.blue); }
}  // namespace zoetrel

namespace zoetrel::testing {

using Picture = std::vector<std::uint8_t>;
using Palette = std::array<TRGB, 256>;

struct Frame {
    Picture picture;
    Palette palette{};
};

struct Shown {
    Frame frame;
    std::vector<int> chunkTypes;  // of the record, in file order
};

struct Played {
    bool opened = false;
    TFlicHeader header{};  // speed in milliseconds
    bool ring = false;
    std::vector<Shown> records;  // 0 .. frames - 1, then the ring frame when there is one
};

// Every record in file order, each drawn over the picture and palette the one
// before it left, from a black picture and an all-zero palette.
inline Played PlayFile(const std::string& path) {
    using detail::Internals;
    Played played;
    zp::TForm form(nullptr);
    auto* player = new TZoetrel(&form);  // owned by the form
    player->FileName(path);
    player->PlayFrom(plRAM);
    player->Open();
    if (!Internals::Loaded(*player)) return played;
    played.opened = true;
    played.header = Internals::Header(*player);
    played.ring = Internals::HasRingFrame(*player);
    Picture buffer(static_cast<std::size_t>(played.header.width) * played.header.height, 0);
    Internals::FrameBuffer(*player) = buffer.data();
    std::memset(Internals::RawPalette(*player), 0, 256 * sizeof(TRGB));
    const int records = played.header.frames + (played.ring ? 1 : 0);
    for (int i = 0; i < records; ++i) {
        Internals::DrawFrame(*player, static_cast<std::uint16_t>(i));
        Shown shown;
        shown.frame.picture = buffer;
        std::memcpy(shown.frame.palette.data(), Internals::RawPalette(*player), 256 * sizeof(TRGB));
        const TFrameRecord& record = Internals::Record(*player, i);
        for (const TChunkEntry& chunk : record.chunks) shown.chunkTypes.push_back(chunk.type);
        played.records.push_back(std::move(shown));
    }
    Internals::FrameBuffer(*player) = nullptr;
    return played;
}

// Per process: ctest runs the cases of one binary side by side.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "zoetrel_encode_" + std::to_string(::getpid()) + "_" + name;
}

inline void WriteFrames(const std::string& path, const TFlicWriterOptions& options, const std::vector<Frame>& frames) {
    TFlicWriter writer(path, options);
    for (const Frame& f : frames) writer.AddFrame(f.picture, f.palette);
    writer.Finish();
}

}  // namespace zoetrel::testing
