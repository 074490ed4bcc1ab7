// Pictures out of the command: RGB PNG files and the pixels they come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace zoetrel::cli {

// width * height * 3 bytes, R G B per pixel, top row first.
using RgbPicture = std::vector<std::uint8_t>;

RgbPicture SurfaceRgb(const zp::TSurface& surface, const zp::TRect& rect);
RgbPicture PixelsRgb(const std::vector<std::uint32_t>& pixels);  // 0x00RRGGBB each
bool WriteRgbPng(const std::string& path, const RgbPicture& rgb, int width, int height);
// Writes the picture under a temporary name beside `path`, then renames it,
// so that `path` is never a partial file, whatever stops the write. Returns
// an empty string, or why the picture could not be written.
std::string WriteRgbPngWhole(const std::string& path, const RgbPicture& rgb, int width, int height);

}  // namespace zoetrel::cli
