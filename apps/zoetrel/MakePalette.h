// The 256 colours of `zoetrel make`'s frames: opaque RGBA pictures gathered,
// then mapped to indices. Pictures with at most 256 colours in all keep them
// exactly; others are quantised by libimagequant, with one thread (its
// OpenMP team would spin beside a single picture's work) and in bands of
// at most 4 Mi pixels (above that libimagequant 2.17 leaks a block per
// image).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

// Rows of opaque R G B A pixels inside a larger picture.
struct TRgbaRows {
    const std::uint8_t* first;  // the top-left pixel
    std::size_t stride;         // bytes from one row to the next
    int width, height;
};

class TColourMap {
public:
    // `dither`: libimagequant's dithering level, 0 (nearest colour) to 1.
    explicit TColourMap(float dither);
    ~TColourMap();
    TColourMap(const TColourMap&) = delete;
    TColourMap& operator=(const TColourMap&) = delete;

    // Every picture to be mapped is gathered first, then Settle chooses the palette.
    void Gather(const TRgbaRows& rows);
    void Settle();
    // width * height indices, `stride` bytes from one output row to the next.
    void Map(const TRgbaRows& rows, std::uint8_t* indices, std::size_t stride);
    const std::array<TRGB, 256>& Palette() const { return palette_; }
    bool Quantised() const { return liq_ != nullptr; }

private:
    struct TLiq;
    void StartHistogram();
    void SettleExactly();

    float dither_;
    std::unordered_map<std::uint32_t, std::uint32_t> counts_;  // colour: pixels, while at most 256
    std::unordered_map<std::uint32_t, std::uint8_t> exact_;    // colour: index, once settled exactly
    std::unique_ptr<TLiq> liq_;  // once more than 256 colours were gathered
    std::array<TRGB, 256> palette_{};
};

}  // namespace zoetrel::cli
