// One frame as a palettised PNG picture: its own indices and colours, no
// conversion. Fast by default; the smallest files cost 6 to 60 times the time.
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
