// How the pixels of a file whose pixels are colours (15, 16 or 24 bits) show
// on the 32-bit display surface: widened to 8 bits a channel as the reader's
// ToRGBA widens them, then through the contrast and brightness table that
// palette entries go through.
//
//   TColourPixels colours;
//   colours.Start(TFlicPixels::RGB565);
//   colours.Adjust(contrast, brightness);      // again whenever they change
//   colours.Convert(picture, width, rows, dib, stride);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/Decoders.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel::detail {

class TColourPixels {
public:
    // Takes pictures of `pixels`; Indexed8 ends that (Active() is false).
    void Start(TFlicPixels pixels);
    bool Active() const { return pixels_ != TFlicPixels::Indexed8; }
    TFlicPixels Pixels() const { return pixels_; }
    void Adjust(double contrast, int brightness);
    // The rows of a picture `width` pixels wide, in Pixels()' bytes, into
    // 0x00RRGGBB words, the DIB's rows `stride` bytes apart.
    void Convert(const std::uint8_t* picture, int width, decode::TChangedRows rows, std::uint8_t* dib, std::size_t stride) const;

private:
    TFlicPixels pixels_ = TFlicPixels::Indexed8;
    // 16-bit pixels: every pixel value's colour widened (R, G, B, A from
    // ToRGBA), and as it shows.
    std::vector<std::uint8_t> widened_;
    std::vector<std::uint32_t> shown_;
    std::uint8_t adjusted_[256]{};  // a channel as it shows; 24-bit pixels go through it
    bool plain_ = true;             // the adjustment changes nothing
};

}  // namespace zoetrel::detail
