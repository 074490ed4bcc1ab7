#include "png/RgbPng.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zoetrel::png {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// libpng reports errors by longjmp: nothing with a destructor may live here.
bool WriteRows(std::FILE* file, const std::uint8_t* pixels, int width, int height, int colourType,
               const png_color* palette, int colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && !setjmp(png_jmpbuf(png));
    if (written) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (palette) png_set_PLTE(png, info, palette, colours);
        png_write_info(png, info);
        const std::size_t stride = static_cast<std::size_t>(width) * (colourType == PNG_COLOR_TYPE_RGB ? 3 : 1);
        for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::size_t>(y) * stride);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

bool WriteFile(const std::string& path, const std::uint8_t* pixels, int width, int height, int colourType,
               const png_color* palette, int colours) {
    if (width <= 0 || height <= 0) return false;
    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    const bool written = WriteRows(file.get(), pixels, width, height, colourType, palette, colours);
    return std::fclose(file.release()) == 0 && written;
}

struct ReadState {
    char error[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Layout {
    png_uint_32 width = 0, height = 0;
    std::size_t stride = 0;
    int passes = 1;
    bool indexed = false;
};

// libpng's longjmp lands in these two functions, which hold nothing with a
// destructor; the buffers live in their caller.
bool ReadLayout(png_structp png, png_infop info, std::FILE* file, int maxSide, Layout& layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_read_info(png, info);
    layout.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    png_set_strip_16(png);
    png_set_packing(png);
    if (!layout.indexed) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.stride = png_get_rowbytes(png, info);
    return true;
}

bool ReadPixels(png_structp png, png_infop info, const Layout& layout, std::uint8_t* pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < layout.passes; ++pass)
        for (png_uint_32 y = 0; y < layout.height; ++y) png_read_row(png, pixels + y * layout.stride, nullptr);
    png_read_end(png, info);
    return true;
}

// Throws with the reason when the file is no readable PNG.
void ReadPicture(std::FILE* file, int maxSide, Picture& out) {
    ReadState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_read_struct(&png, &info, nullptr); }
    } release{png, info};
    Layout layout;
    bool read = png && info && ReadLayout(png, info, file, maxSide, layout);
    if (read) {
        out.pixels.resize(layout.stride * layout.height);
        read = ReadPixels(png, info, layout, out.pixels.data());
    }
    if (!read) throw std::runtime_error(std::string("unreadable PNG picture: ") + (state.error[0] ? state.error : "out of memory"));
    out.width = static_cast<int>(layout.width);
    out.height = static_cast<int>(layout.height);
    out.indexed = layout.indexed;
    png_colorp palette = nullptr;
    int colours = 0;
    if (layout.indexed && png_get_PLTE(png, info, &palette, &colours))
        for (int i = 0; i < colours; ++i) out.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
}

}  // namespace

bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    return WriteFile(path, rgb, width, height, PNG_COLOR_TYPE_RGB, nullptr, 0);
}

std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return {};
    const bool written = WriteRows(memory, rgb, width, height, PNG_COLOR_TYPE_RGB, nullptr, 0);
    const bool closed = std::fclose(memory) == 0;
    std::vector<std::uint8_t> bytes;
    if (written && closed) bytes.assign(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

bool WriteIndexedPng(const std::string& path, const std::uint8_t* indices, int width, int height,
                     const std::vector<Colour>& palette) {
    if (palette.empty() || palette.size() > 256) return false;
    png_color colours[256];
    for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    return WriteFile(path, indices, width, height, PNG_COLOR_TYPE_PALETTE, colours, static_cast<int>(palette.size()));
}

Picture ReadPng(const std::string& path, int maxSide) {
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error(std::strerror(errno));
    std::uint8_t signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0)
        throw std::runtime_error("not a PNG picture");
    std::rewind(file.get());
    Picture picture;
    ReadPicture(file.get(), maxSide, picture);
    if (picture.indexed && picture.palette.empty()) throw std::runtime_error("palettised PNG picture without a palette");
    return picture;
}

}  // namespace zoetrel::png
