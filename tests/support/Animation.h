// A whole, well-formed animation for tests that need a moving file rather than
// particular bytes, written by TFlicWriter: a ball circling over a still
// background, diagonal stripes too detailed for BYTE_RUN to beat a delta above
// a flat half that makes the first frame a BYTE_RUN; colours change half-way.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "zoetrel/FlicWriter.h"

namespace zoetrel::testing {

constexpr int kStripeBase = 16, kStripes = 64, kBallBase = 200, kBallColours = 16;

inline std::vector<std::uint8_t> BallPicture(int width, int height, int frame, int frames) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    const double angle = 2 * std::numbers::pi * frame / frames;
    const double cx = width / 2.0 + width / 3.0 * std::cos(angle), cy = height / 2.0 + height / 4.0 * std::sin(angle);
    const double radius = std::max(2, std::min(width, height) / 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            picture[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(d < radius ? kBallBase + static_cast<int>(d / radius * (kBallColours - 1))
                                                     : kStripeBase + (y < height / 2 ? (x + 2 * y) % kStripes : 0));
        }
    return picture;
}

inline std::array<TRGB, 256> BallPalette(bool late) {
    std::array<TRGB, 256> palette{};
    for (int i = 0; i < kStripes; ++i) {
        const auto t = static_cast<std::uint8_t>(i * 4);
        palette[kStripeBase + i] = late ? TRGB{255, static_cast<std::uint8_t>(200 - t * 3 / 4), t} : TRGB{t, 80, 255};
    }
    for (int i = 0; i < kBallColours; ++i) {
        const auto t = static_cast<std::uint8_t>(255 - i * 12);
        palette[kBallBase + i] = late ? TRGB{40, t, 60} : TRGB{t, 40, 40};
    }
    return palette;
}

// `frames` pictures and a ring frame back to the first.
inline void WriteMovingAnimation(const std::string& path, int width, int height, int frames,
                                 TFlicKind kind = TFlicKind::FLC) {
    TFlicWriter writer(path, {.kind = kind, .width = width, .height = height, .speed = 50});
    for (int i = 0; i < frames; ++i)
        writer.AddFrame(BallPicture(width, height, i, frames), BallPalette(i >= frames / 2));
    writer.Finish();
}

}  // namespace zoetrel::testing
