/*
 * Packs one picture's colours into the bytes of a colour FLIC frame. FilePixels takes each colour
 * from the frame's RGB triples or, when there are none, looks its indices up in the palette, and
 * PutPixel appends it as two or three bytes. The 16-bit layouts go through tables that
 * NearestLevels fills on first use.
 */
#include "MakeColours.h"

#include <array>
#include <cstdlib>

namespace zoetrel::cli {
namespace {

using Levels = std::array<std::uint8_t, 256>;

// A level of `bits` bits as readers widen it to 8 bits.
int Widened(int level, int bits) { return level << (8 - bits) | level >> (2 * bits - 8); }

Levels NearestLevels(int bits) {
    Levels nearest{};
    for (int value = 0; value < 256; ++value) {
        int best = 0;
        // Level 0 starts as best and only a strictly nearer level replaces it: at 5 bits, value 4
        // is 4 away from both 0 and 8 and gets level 0.
        for (int level = 1; level < 1 << bits; ++level)
            if (std::abs(Widened(level, bits) - value) < std::abs(Widened(best, bits) - value)) best = level;
        nearest[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(best);
    }
    return nearest;
}

void PutPixel(std::vector<std::uint8_t>& out, TFlicPixels pixels, const TRGB& c) {
    static const Levels five = NearestLevels(5), six = NearestLevels(6);
    if (pixels == TFlicPixels::BGR24) {
        out.insert(out.end(), {c.blue, c.green, c.red});
        return;
    }
    const bool wide = pixels == TFlicPixels::RGB565;
    // Pure red becomes 31 << 11 = 0xF800 in RGB565 and 31 << 10 = 0x7C00 in RGB555; the low byte
    // is stored first.
    const unsigned value = static_cast<unsigned>(five[c.red]) << (wide ? 11 : 10) |
                           static_cast<unsigned>(wide ? six[c.green] : five[c.green]) << 5 | five[c.blue];
    out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

}  // namespace

std::vector<std::uint8_t> FilePixels(const TMakeFrame& frame, TFlicPixels pixels) {
    std::vector<std::uint8_t> out;
    const std::size_t count = frame.rgb.empty() ? frame.indices.size() : frame.rgb.size() / 3;
    out.reserve(count * static_cast<std::size_t>(BytesPerPixel(pixels)));
    if (frame.rgb.empty()) {
        for (std::uint8_t index : frame.indices) PutPixel(out, pixels, frame.palette[index]);
    } else {
        for (std::size_t i = 0; i < count; ++i) PutPixel(out, pixels, {frame.rgb[3 * i], frame.rgb[3 * i + 1], frame.rgb[3 * i + 2]});
    }
    return out;
}

}  // namespace zoetrel::cli
