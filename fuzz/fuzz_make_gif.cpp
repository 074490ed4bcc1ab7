// zoetrel make's GIF input: blocks judged, pictures composed and mapped,
// with the settings the first byte picks and, from its top bit, the GIF's
// own delays or one frame per picture. Everything refused is refused with a
// reason.
#include <stdexcept>

#include "GifBlocks.h"
#include "MakeInputFuzz.h"
#include "zoetrel/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zoetrel;
    if (size < 1) return 0;
    const cli::TInputFile file{"input.gif", {data + 1, data + size}};
    try {
        const cli::TGifLayout layout = cli::ReadGifLayout(file.bytes.data(), file.bytes.size(), MaxFrames);
        const std::uint64_t screen = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
        std::uint64_t decoded = 0;
        for (const cli::TGifPicture& picture : layout.pictures) decoded += static_cast<std::uint64_t>(picture.width) * picture.height;
        if (screen * layout.pictures.size() > fuzz::kMakePixelBudget || decoded > fuzz::kMakePixelBudget) return 0;
    } catch (const std::runtime_error&) {
    }
    try {
        const auto source = cli::GifFrames(file, fuzz::MakeSettings(data[0]), data[0] & 0x80);
        fuzz::ProduceAll(*source);
    } catch (const cli::EFileFailure& e) {
        fuzz::ExpectReason(e, file.name);
    }
    return 0;
}
