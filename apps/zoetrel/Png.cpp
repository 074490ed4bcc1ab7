#include "Png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace zoetrel::cli {
namespace {

void AppendPixel(RgbPicture& rgb, std::uint32_t pixel) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
}

// libpng reports errors by longjmp: nothing with a destructor may live here.
bool WriteRows(std::FILE* file, const RgbPicture& rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && !setjmp(png_jmpbuf(png));
    if (written) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const std::size_t stride = static_cast<std::size_t>(width) * 3;
        for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + y * stride);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return written;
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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    bool written = WriteRows(file.get(), rgb, width, height);
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace zoetrel::cli
