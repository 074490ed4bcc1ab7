// Lossless animated WebP out of palettised frames: each frame's colours,
// pixel for pixel, at its own delay in milliseconds. libwebp's animation
// encoder finds the rectangle each frame changes, and merges a frame that
// changes nothing into the one before it (the pictures shown at every moment
// stay the same). An animation that shows one picture becomes a still WebP.
#pragma once

#include <memory>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

class TWebpWriter final : public TAnimWriter {
public:
    // `loopForever`: viewers loop for ever; otherwise the animation plays once.
    TWebpWriter(TByteSink& sink, int width, int height, bool loopForever);
    ~TWebpWriter() override;
    TWebpWriter(const TWebpWriter&) = delete;
    TWebpWriter& operator=(const TWebpWriter&) = delete;

    void Add(const TAnimFrame& frame) override;
    void Finish() override;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace zoetrel::anim
