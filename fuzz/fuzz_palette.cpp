// Palette packets of any shape (COLOR_256 or COLOR_64, by the first byte)
// into an exactly sized 256-entry palette.
#include <memory>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    auto palette = std::make_unique<zoetrel::TRGB[]>(256);
    zoetrel::decode::Palette(data + 1, size - 1, palette.get(), data[0] & 1);
    return 0;
}
