// The bundled sample animation, as `zoetrel make --demo` and the build draw it:
// a shaded ball circling over a sky gradient whose bands drift downwards; the
// sky turns to sunset colours half-way. Any size and length draws the same way.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "zoetrel/Rgb.h"

namespace zoetrel::cli {

constexpr int kSampleWidth = 320, kSampleHeight = 200, kSampleFrames = 48, kSampleSpeed = 50;

namespace sample {
// Palette layout: the sky takes entries 16 to 79, the ball 200 to 215, and white 255. The two
// ranges must stay apart and below 256; the remaining entries are black.
constexpr int kSkyColours = 64;
constexpr int kSkyBase = 16;
constexpr int kBallBase = 200;
constexpr int kBallColours = 16;
}  // namespace sample

inline std::array<TRGB, 256> SamplePalette(bool sunset) {
    using namespace sample;
    std::array<TRGB, 256> palette{};
    for (int i = 0; i < kSkyColours; ++i) {
        // Spreads the colours over 0 to 255: the last, i = 63, gives exactly 255. The sunset green
        // then ends at 200 - 191 = 9, so it never drops below zero.
        const int t = i * 255 / (kSkyColours - 1);
        palette[kSkyBase + i] = sunset ? TRGB{255, static_cast<std::uint8_t>(200 - t * 3 / 4), static_cast<std::uint8_t>(t / 3)}
                                       : TRGB{static_cast<std::uint8_t>(t / 4), static_cast<std::uint8_t>(80 + t / 2), 255};
    }
    for (int i = 0; i < kBallColours; ++i) {
        // Falls from 255 at the ball's centre to 255 - 15 * 12 = 75 for the last shade.
        const int t = 255 - i * 12;
        palette[kBallBase + i] = sunset ? TRGB{40, static_cast<std::uint8_t>(t), 60} : TRGB{static_cast<std::uint8_t>(t), 40, 40};
    }
    palette[255] = {255, 255, 255};
    return palette;
}

// Returns palette indices, one byte per pixel, row by row from the top. `frames` must not be zero,
// since it divides.
inline std::vector<std::uint8_t> SamplePicture(int width, int height, int frame, int frames) {
    using namespace sample;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    const double angle = 2 * std::numbers::pi * frame / frames;
    // The height swings at twice the rate of the width, so the ball's path is a figure of eight
    // that closes after `frames` frames.
    const double cx = width / 2.0 + width / 3.0 * std::cos(angle);
    const double cy = height / 2.0 + height / 4.0 * std::sin(2 * angle);
    const double radius = std::max(4, std::min(width, height) / 8);
    // Moves through all 64 sky colours once per run, so the loop joins up: of 48 frames, frame 24
    // shifts by 32, and frame 48 would shift by 64, the same as 0.
    const int drift = frame * kSkyColours / frames;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            std::uint8_t& pixel = picture[static_cast<std::size_t>(y) * width + x];
            // Shade by distance: with a radius of 25, d = 12.5 gives 200 + 7 = 207. The strict
            // test keeps the result inside the ball's range.
            if (d < radius)
                pixel = static_cast<std::uint8_t>(kBallBase + static_cast<int>(d / radius * (kBallColours - 1)));
            else
                pixel = static_cast<std::uint8_t>(kSkyBase + (y * kSkyColours / height + drift) % kSkyColours);
        }
    }
    return picture;
}

inline void DrawSampleFrame(int index, std::vector<std::uint8_t>& indices, std::array<TRGB, 256>& palette,
                            int width = kSampleWidth, int height = kSampleHeight, int frames = kSampleFrames) {
    // Half-way is an integer division: of 48 frames, 24 is the first in sunset colours. The sky
    // changes through the palette alone; the indices are drawn the same way in both halves.
    palette = SamplePalette(index >= frames / 2);
    indices = SamplePicture(width, height, index, frames);
}

}  // namespace zoetrel::cli
