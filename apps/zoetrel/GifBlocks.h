// The layout of a GIF file read from its blocks without decoding a pixel:
// the screen, the palettes, each picture's rectangle and its control block.
// It is what `zoetrel make` judges a GIF by before it decodes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

struct TGifPicture {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<TRGB> colours;  // its own palette; empty: the global one
    int delay = 0;              // hundredths of a second, as stored
    int disposal = 0;           // the control block's disposal method
    int transparent = -1;       // the transparent index, or -1
    std::size_t dataBytes = 0;  // compressed pixel bytes in its sub-blocks
};

struct TGifLayout {
    int width = 0, height = 0;
    std::vector<TRGB> colours;  // the global palette; may be empty
    std::vector<TGifPicture> pictures;
};

// Throws std::runtime_error with the reason ("not a GIF: the file ends after
// its header") when the blocks are broken, hold no picture, or hold more
// than maxPictures.
TGifLayout ReadGifLayout(const std::uint8_t* bytes, std::size_t size, int maxPictures);

bool LooksLikeGif(const std::uint8_t* bytes, std::size_t size);

}  // namespace zoetrel::cli
