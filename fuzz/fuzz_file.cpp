// A whole file decoded as a run would: Open into memory, then every record,
// palettes included, through DrawFrame into an exactly sized frame buffer
// (of the file's own pixels when they are colours).
// Header bytes 20 and 21, which the player never reads, pick the brightness
// and contrast, so real files serve as seeds unchanged.
#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "flic/FrameSource.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;

constexpr std::uint64_t kMaxPixels = 4u << 20;
// Pictures times records decoded per input: thousands of full-picture BLACK
// frames would otherwise read as a hang.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{512} << 20;

void DecodeEveryRecord(TZoetrel& player) {
    const zoetrel::TFlicHeader& header = Internals::Header(player);
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (pixels == 0 || pixels > kMaxPixels) return;
    Internals::SetupSurface(player);
    // A file whose pixels are colours is decoded into 2 or 3 bytes a pixel.
    const int pixelBytes = zoetrel::BytesPerPixel(zoetrel::PixelsOf(header).value_or(zoetrel::TFlicPixels::Indexed8));
    std::vector<std::uint8_t> frame(pixels * static_cast<std::uint64_t>(pixelBytes));
    std::uint8_t* surfaceBuffer = Internals::FrameBuffer(player);
    Internals::FrameBuffer(player) = frame.data();
    const std::uint64_t records = std::min<std::uint64_t>(header.frames + 1u, kMaxDecodedPixels / pixels);
    for (std::uint64_t i = 0; i < records; ++i)
        Internals::DrawFrame(player, static_cast<std::uint16_t>(zoetrel::TFrameSource::RecordOf(player, static_cast<int>(i))));
    Internals::FrameBuffer(player) = surfaceBuffer;
    Internals::TeardownSurface(player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zoetrel::fuzz::ScopedPlayer player(zoetrel::fuzz::WriteInputFile(data, size));
    if (size > 21) {
        player->Brightness(data[20]);
        player->Contrast(1.0 + static_cast<std::int8_t>(data[21]) / 32.0);
    }
    try {
        player->Open();
    } catch (const zp::EInOutError&) {
        return 0;
    }
    if (Internals::Loaded(*player)) DecodeEveryRecord(*player);
    return 0;
}
