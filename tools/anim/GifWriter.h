// Animated GIF out of palettised frames, exactly: every frame keeps its own
// indices and colours. RGB frames are taken while each has at most 256
// colours, each colour given an index of its own (see ExactPalette.h). The first frame's palette is the global colour table;
// a frame whose palette differs from it carries its own. Each frame after the
// first covers only the rectangle that changed (the whole picture when its
// colours changed) and leaves the rest of the picture as it was; inside that
// rectangle an index the change does not use may mark the pixels that stay as
// before (the transparent index), where that packs tighter.
//
// GIF counts delays in hundredths of a second. Each frame gets the hundredths
// by which the rounded running total grows, so the remainder of one frame is
// carried into the next and the whole animation is never more than 5 ms off
// (a 70 ms frame shows 7, three 33 ms frames show 3, 4 and 3).
#pragma once

#include <memory>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

// An RGB frame (counted from 0) with more colours than a GIF picture holds.
struct ETooManyColours : EAnimError {
    explicit ETooManyColours(int frame);
    int Frame;
};

// `loopForever`: a NETSCAPE2.0 block asks viewers to loop for ever; without
// it the animation plays once.
std::unique_ptr<TAnimWriter> NewGifWriter(TByteSink& sink, int width, int height, bool loopForever);
// `colours`, when RGB frames come: every colour they hold (at most 256), so
// that one colour table serves them all.
std::unique_ptr<TAnimWriter> NewGifWriter(TByteSink& sink, int width, int height, bool loopForever,
                                          std::span<const TColour> colours);

}  // namespace zoetrel::anim
