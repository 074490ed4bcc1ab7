// The pictures `zoetrel make` turns into frames: PNG files (palettised ones
// keep their palette, others are quantised), one animated GIF composed frame
// by frame, or the bundled sample's drawing. Errors are EFileFailure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

struct TMakeFrame {
    std::vector<std::uint8_t> indices;  // width * height
    std::array<TRGB, 256> palette{};
};

struct TQuantiseSettings {
    bool palettePerFrame = false;  // else one palette for every quantised picture
    bool dither = false;
};

// Frames come one at a time, so that however many there are, memory holds
// only a few pictures (a GIF is read whole by giflib).
class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual int Count() const = 0;
    // Milliseconds per frame the input asks for; 0 when it has no timing.
    virtual int Speed() const { return 0; }
    // Frames in order; `frame` is called once per frame.
    virtual void Produce(const std::function<void(const TMakeFrame&)>& frame) = 0;

protected:
    int width_ = 0, height_ = 0;
};

// Largest picture side and pixel count a FLIC file may have.
constexpr int kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;

std::unique_ptr<TFrameSource> PngFrames(const std::vector<std::string>& files, const TQuantiseSettings& settings);
// With `ownSpeed` false each GIF frame is written once; otherwise frames are
// repeated so that their delays, in steps of the returned Speed, are kept.
std::unique_ptr<TFrameSource> GifFrames(const std::string& file, const TQuantiseSettings& settings, bool ownSpeed);
std::unique_ptr<TFrameSource> DemoFrames();

bool IsGifFile(const std::string& file);

}  // namespace zoetrel::cli
