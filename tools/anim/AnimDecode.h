// Animated GIF and WebP files read back into whole RGB pictures, as a viewer
// shows them: for the round-trip tests and fuzzers of the writers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {

struct TDecodedFrame {
    std::vector<std::uint8_t> rgb;  // width * height * 3, top row first
    int delayMs = 0;
    bool operator==(const TDecodedFrame&) const = default;
};

struct TDecodedAnimation {
    int width = 0, height = 0;
    bool loopsForever = false;
    std::vector<TDecodedFrame> frames;
};

// Collects what a writer writes.
class TVectorSink final : public TByteSink {
public:
    std::vector<std::uint8_t> bytes;
    bool Write(std::span<const std::uint8_t> more) override {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return true;
    }
};

// The frame's colours, as TDecodedFrame holds them.
TDecodedFrame FrameRgb(const TAnimFrame& frame);
// Runs of equal pictures as one, their delays added: what a viewer shows
// over time, however a writer split it into frames.
std::vector<TDecodedFrame> MergeRepeats(const std::vector<TDecodedFrame>& frames);

// Throws EAnimError with the reason when the bytes are no such file.
TDecodedAnimation DecodeGif(std::span<const std::uint8_t> bytes);
TDecodedAnimation DecodeWebp(std::span<const std::uint8_t> bytes);

}  // namespace zoetrel::anim
