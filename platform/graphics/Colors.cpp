// Colours: RGB values pass through, system colours come from a stock theme.
#include "platform/graphics/Colors.h"

#include <iterator>

namespace zp {
namespace {

constexpr TColor RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The system colours of a stock desktop theme, by COLOR_* index.
constexpr TColor kSystemColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

}  // namespace

TColor ColorToRGB(TColor color) {
    if (color >= 0) return color & 0xFFFFFF;
    auto index = static_cast<std::uint32_t>(color) & 0xFFu;
    return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
}

std::uint32_t ColorToPixel(TColor color) {
    auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

}  // namespace zp
