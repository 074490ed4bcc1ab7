#include "zoetrel/ColourAdjust.h"

#include <cmath>

namespace zoetrel {
namespace {

// The exact product raw * contrast rounded to the nearest integer, halves to
// even whatever rounding mode the host has set. The double product can land
// on a half that the exact one misses (5 * 0.1 is just above 0.5); the fused
// residual says on which side of the half the exact product lies.
double RoundProduct(double raw, double contrast) {
    const double product = raw * contrast;
    const double below = std::floor(product);
    const double fraction = product - below;
    if (fraction != 0.5) return fraction < 0.5 ? below : below + 1;
    const double residual = std::fma(raw, contrast, -product);
    if (residual != 0) return residual > 0 ? below + 1 : below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::uint8_t AdjustChannel(int raw, double contrast, int brightness) {
    const double value = RoundProduct(raw, contrast) + brightness;
    if (!(value > 0)) return 0;
    return value > 255 ? 255 : static_cast<std::uint8_t>(value);
}

}  // namespace

void AdjustedChannels(double contrast, int brightness, std::uint8_t (&table)[256]) {
    for (int raw = 0; raw < 256; ++raw) table[raw] = AdjustChannel(raw, contrast, brightness);
}

}  // namespace zoetrel
