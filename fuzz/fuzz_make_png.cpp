// zoetrel make's PNG input: the file as one picture and as two in a row
// (so the shared palette sees more than one), with the settings the first
// byte picks. Everything refused is refused with a reason.
#include <stdexcept>

#include "MakeInputFuzz.h"
#include "png/RgbPng.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zoetrel;
    if (size < 1) return 0;
    const cli::TInputFile file{"input.png", {data + 1, data + size}};
    try {
        const png::Header header = png::ReadPngHeader(file.bytes.data(), file.bytes.size());
        if (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) * 2 > fuzz::kMakePixelBudget)
            return 0;
    } catch (const std::runtime_error&) {
    }
    try {
        const auto source = cli::PngFrames({file, file}, fuzz::MakeSettings(data[0]));
        fuzz::ProduceAll(*source);
    } catch (const cli::EFileFailure& e) {
        fuzz::ExpectReason(e, file.name);
    }
    return 0;
}
