// The pictures `zoetrel make` turns into frames: PNG files (palettised ones
// keep their indices and palette), one animated GIF composed frame by frame,
// a FLIC file re-encoded frame by frame (speed, ring frame and every palette
// change kept), or the bundled sample's drawing. Every input is read once, into memory,
// and judged by its header before anything is decoded. Errors are
// EFileFailure naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

// A picture as indices into its palette, or, where the settings ask for
// colours and the input has them, as colours (then indices is empty).
struct TMakeFrame {
    std::vector<std::uint8_t> indices;  // width * height
    std::array<TRGB, 256> palette{};
    std::vector<std::uint8_t> rgb;  // width * height times R, G, B
};

// libimagequant's dithering level, chosen by measurement: on a smooth
// gradient it breaks nearest colour's 15-pixel bands into runs of 1.7
// pixels, and on photographic frames it costs 1.03-1.05x the bytes of
// nearest colour (full dithering: 1.05-1.08x) for 0.1 dB less PSNR.
constexpr float kDefaultDither = 0.5f;

struct TMakeSettings {
    bool palettePerFrame = false;  // else one palette for every picture that is not palettised
    float dither = kDefaultDither;  // 0: nearest colour, 1: full dithering
    TRGB background{0, 0, 0};      // what transparent pixels show
    bool colours = false;          // colours as they are, never quantised; colour FLIC input is read
    // Called before each picture's work, so that a caller can stop a long run.
    std::function<void()> checkpoint = [] {};
};

// Frames come one at a time, so that however many there are, memory holds
// the inputs' bytes and only a few pictures.
class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual int Count() const = 0;
    // Milliseconds per frame the input asks for; 0 when it has no timing.
    virtual int Speed() const { return 0; }
    // Whether the input itself has a ring frame, when it can say.
    virtual std::optional<bool> RingFrame() const { return std::nullopt; }
    // Frames in order; `frame` is called once per frame.
    virtual void Produce(const std::function<void(const TMakeFrame&)>& frame) = 0;

protected:
    int width_ = 0, height_ = 0;
};

struct TInputFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// "-" and /dev/stdin name standard input.
bool IsStandardInput(const std::string& name);
// Reads the file whole, once. Anything but a regular file or standard input
// is refused before it is read, so a FIFO cannot make the command wait.
// `checkpoint` is called while standard input is awaited.
TInputFile ReadInput(const std::string& name, const std::function<void()>& checkpoint);

bool IsGif(const TInputFile& file);
bool IsFlic(const TInputFile& file);
std::unique_ptr<TFrameSource> PngFrames(std::vector<TInputFile> files, const TMakeSettings& settings);
// With `ownSpeed` false each GIF frame is written once; otherwise frames are
// repeated so that their delays, in steps of the returned Speed, are kept.
std::unique_ptr<TFrameSource> GifFrames(TInputFile file, const TMakeSettings& settings, bool ownSpeed);
std::unique_ptr<TFrameSource> FlicFrames(TInputFile file, const TMakeSettings& settings);
std::unique_ptr<TFrameSource> DemoFrames();

}  // namespace zoetrel::cli
