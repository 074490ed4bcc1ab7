// The reader's frames as the writers take them: the colours through
// --contrast and --brightness exactly as the player shows them, the picture
// stretched to --size when asked.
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
    void Stretch(std::span<const std::uint8_t> pixels);

    const int fileWidth_, fileHeight_, width_, height_;
    std::uint8_t channel_[256]{};
    anim::TPalette palette_{};
    std::vector<std::uint8_t> stretched_;
    anim::TAnimFrame frame_;
};

}  // namespace zoetrel::cli
