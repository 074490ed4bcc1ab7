#include "anim/AnimFrame.h"

namespace zoetrel::anim {

void CheckFrame(const TAnimFrame& frame, int width, int height) {
    if (frame.width != width || frame.height != height)
        throw EAnimError("a frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                         " pixels in an animation of " + std::to_string(width) + " x " + std::to_string(height));
    if (frame.indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw EAnimError("a frame's pixels do not fill its picture");
    if (!frame.palette) throw EAnimError("a frame without a palette");
    if (frame.delayMs < 0) throw EAnimError("a frame with a negative delay");
}

}  // namespace zoetrel::anim
