/*
 * Checks a frame's size, pixel data, palette and delay before a writer relies on them, and throws
 * EAnimError at the first mismatch.
 */
#include "anim/AnimFrame.h"

namespace zoetrel::anim {

void CheckFrame(const TAnimFrame& frame, int width, int height) {
    if (frame.width != width || frame.height != height)
        throw EAnimError("a frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                         " pixels in an animation of " + std::to_string(width) + " x " + std::to_string(height));
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // An RGB frame needs three bytes a pixel and no indices; otherwise one index a pixel.
    if (frame.IsRgb() ? frame.rgb.size() != pixels * 3 || !frame.indices.empty() : frame.indices.size() != pixels)
        throw EAnimError("a frame's pixels do not fill its picture");
    if (!frame.IsRgb() && !frame.palette) throw EAnimError("a frame without a palette");
    if (frame.delayMs < 0) throw EAnimError("a frame with a negative delay");
}

}  // namespace zoetrel::anim
