// Pictures of colours as palettised frames, exactly: every colour gets an
// index of its own and none is changed or merged. The palette carries over
// from frame to frame while a frame's colours fit beside those it holds, so
// an index keeps its colour and the rows a frame did not change keep their
// indices; a frame that does not fit starts a palette of its own. Given
// every colour of the animation first, one palette serves every frame.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

// 0xRRGGBB: a colour as one number.
inline std::uint32_t ColourKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
}

class TExactPalette {
public:
    // Starts with these colours (at most 256): frames of no others then all
    // share this one palette.
    void Preset(std::span<const TColour> colours);
    // `frame` (an RGB one) as indices into the palette; nullptr when it has
    // more than 256 colours. Valid until the next call.
    const TAnimFrame* Index(const TAnimFrame& frame);

private:
    bool IndexAll(std::span<const std::uint8_t> rgb);  // false when the palette is full first
    void Clear();

    std::unordered_map<std::uint32_t, std::uint8_t> indexOf_;  // colour key -> its index
    TPalette palette_{};
    std::vector<std::uint8_t> indices_;
    TAnimFrame frame_;
};

}  // namespace zoetrel::anim
