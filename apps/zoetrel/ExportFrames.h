// The reader's frames as the writers take them: the colours through
// --contrast and --brightness exactly as the player shows them (for a file of
// colour pixels the same arithmetic on each pixel's red, green and blue as on
// a palette entry's), the picture stretched to --size when asked.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "anim/AnimFrame.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::cli {

class TFrameAdapter {
public:
    // `width` x `height`: the picture written (the file's own, or --size).
    TFrameAdapter(int fileWidth, int fileHeight, int width, int height, double contrast, int brightness);

    // Valid until the next call.
    const anim::TAnimFrame& Adapt(const TFlicFrame& frame);

private:
    // `pixels` of `bytes` each, the file's size, into the picture written.
    std::span<const std::uint8_t> Fit(std::span<const std::uint8_t> pixels, int bytes);
    std::span<const std::uint8_t> AdjustedRgb(const TFlicFrame& frame);

    const int fileWidth_, fileHeight_, width_, height_;
    std::uint8_t channel_[256]{};
    anim::TPalette palette_{};
    std::vector<std::uint8_t> rgba_, rgb_, stretched_;
    anim::TAnimFrame frame_;
};

}  // namespace zoetrel::cli
