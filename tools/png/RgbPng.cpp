#include "png/RgbPng.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace zoetrel::png {
namespace {

// libpng reports errors by longjmp: nothing with a destructor may live here.
bool WriteRows(std::FILE* file, const std::uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && !setjmp(png_jmpbuf(png));
    if (written) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const std::size_t stride = static_cast<std::size_t>(width) * 3;
        for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * stride);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace

bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    const bool written = WriteRows(file.get(), rgb, width, height);
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace zoetrel::png
