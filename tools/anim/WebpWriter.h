// Lossless animated WebP out of palettised or RGB frames: each frame's colours,
// pixel for pixel, at its own delay in milliseconds. libwebp's animation
// encoder finds the rectangle each frame changes, and merges a frame that
// changes nothing into the one before it (the pictures shown at every moment
// stay the same). An animation that shows one picture becomes a still WebP.
#pragma once

#include <memory>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

// `loopForever`: viewers loop for ever; otherwise the animation plays once.
std::unique_ptr<TAnimWriter> NewWebpWriter(TByteSink& sink, int width, int height, bool loopForever);

}  // namespace zoetrel::anim
