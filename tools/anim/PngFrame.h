// One frame as a PNG picture, palettised or RGB as the frame is: its own
// indices and colours, or its own RGB pixels, no conversion. Fast by default;
// the smallest files cost 6 to 60 times the time.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

enum class TPngEffort { Fast, Smallest };

// The PNG file's bytes; throws EAnimError when the frame does not fit its
// size or the encoder fails.
std::vector<std::uint8_t> EncodePngFrame(const TAnimFrame& frame, TPngEffort effort);

}  // namespace zoetrel::anim
