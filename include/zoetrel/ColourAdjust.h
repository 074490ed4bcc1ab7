// Contrast and brightness as the player applies them to a palette's
// channels: the channel times the contrast, rounded to the nearest (halves
// to even), plus the brightness, held to 0..255 (a NaN shows as 0).
#pragma once

#include <cstdint>

namespace zoetrel {

// table[v] is what a channel of value v shows as.
void AdjustedChannels(double contrast, int brightness, std::uint8_t (&table)[256]);

}  // namespace zoetrel
