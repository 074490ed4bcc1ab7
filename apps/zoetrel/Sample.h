// The bundled sample animation, as `zoetrel make --demo` and the build draw it:
// a ball circling over a drifting sky that turns to sunset half-way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "writer/FlicWriter.h"
#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

constexpr int kSampleWidth = 320, kSampleHeight = 200, kSampleFrames = 48, kSampleSpeed = 50;

inline void DrawSampleFrame(int index, std::vector<std::uint8_t>& indices, std::array<TRGB, 256>& palette) {
    const std::vector<writer::RGB> colours = writer::SamplePalette(index >= kSampleFrames / 2);
    for (std::size_t c = 0; c < palette.size(); ++c) palette[c] = {colours[c].r, colours[c].g, colours[c].b};
    indices = writer::SamplePicture(kSampleWidth, kSampleHeight, index, kSampleFrames);
}

}  // namespace zoetrel::cli
