#include "Png.h"

#include "png/RgbPng.h"

namespace zoetrel::cli {
namespace {

void AppendPixel(RgbPicture& rgb, std::uint32_t pixel) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
}

}  // namespace

RgbPicture SurfaceRgb(const zp::TSurface& surface, const zp::TRect& rect) {
    RgbPicture rgb;
    rgb.reserve(static_cast<std::size_t>(rect.Width()) * rect.Height() * 3);
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            bool inside = x >= 0 && y >= 0 && x < surface.Width() && y < surface.Height();
            AppendPixel(rgb, inside ? surface.Pixel(x, y) : 0);
        }
    return rgb;
}

RgbPicture PixelsRgb(const std::vector<std::uint32_t>& pixels) {
    RgbPicture rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t pixel : pixels) AppendPixel(rgb, pixel);
    return rgb;
}

bool WriteRgbPng(const std::string& path, const RgbPicture& rgb, int width, int height) {
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
    return png::WriteRgbPng(path, rgb.data(), width, height);
}

}  // namespace zoetrel::cli
