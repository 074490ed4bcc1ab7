// Pictures as the pixels of a 15-, 16- or 24-bit FLIC file, for make --depth.
#pragma once

#include <cstdint>
#include <vector>

#include "MakeInput.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel::cli {

// The frame's colours (its own, or its indices' in its palette) in the
// layout of `pixels`. A 5- or 6-bit channel takes the level whose widened
// value (its top bits repeated, 31 showing as 255, as readers show it) is
// nearest to the 8-bit one, the lower on a tie: every 8-bit value moves by
// at most half a level, and a picture read from such a file is written
// again with the same pixels.
std::vector<std::uint8_t> FilePixels(const TMakeFrame& frame, TFlicPixels pixels);

}  // namespace zoetrel::cli
