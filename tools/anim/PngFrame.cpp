#include "anim/PngFrame.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace zoetrel::anim {
namespace {

// Row filters only make palettised frames larger; zlib's effort decides the
// time. Level 1 with run-length matching was 6 times quicker than level 9 at
// 320 x 200 and 60 times at 1280 x 720, for files 12 and 26% larger. RGB
// pictures take libpng's own choice of filter per row.
void ChooseEffort(png_structp png, TPngEffort effort, bool rgb) {
    if (!rgb) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, effort == TPngEffort::Fast ? 1 : Z_BEST_COMPRESSION);
    png_set_compression_strategy(png, effort == TPngEffort::Fast ? Z_RLE : Z_DEFAULT_STRATEGY);
}

// libpng reports errors by longjmp: nothing with a destructor may live here.
bool WriteRows(std::FILE* file, const TAnimFrame& frame, const png_color* colours, TPngEffort effort) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && !setjmp(png_jmpbuf(png));
    if (written) {
        png_init_io(png, file);
        ChooseEffort(png, effort, frame.IsRgb());
        png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                     frame.IsRgb() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!frame.IsRgb()) png_set_PLTE(png, info, colours, 256);
        png_write_info(png, info);
        const std::uint8_t* rows = frame.IsRgb() ? frame.rgb.data() : frame.indices.data();
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * (frame.IsRgb() ? 3 : 1);
        for (int y = 0; y < frame.height; ++y) png_write_row(png, rows + y * rowBytes);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace

std::vector<std::uint8_t> EncodePngFrame(const TAnimFrame& frame, TPngEffort effort) {
    CheckFrame(frame, frame.width, frame.height);
    if (frame.width < 1 || frame.height < 1) throw EAnimError("an empty picture");
    png_color colours[256]{};
    if (!frame.IsRgb())
        for (int i = 0; i < 256; ++i)
            colours[i] = {(*frame.palette)[i].red, (*frame.palette)[i].green, (*frame.palette)[i].blue};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) throw EAnimError("out of memory for a PNG picture");
    const bool written = WriteRows(memory, frame, colours, effort);
    const bool closed = std::fclose(memory) == 0;
    std::vector<std::uint8_t> bytes;
    if (written && closed) bytes.assign(buffer, buffer + size);
    std::free(buffer);
    if (bytes.empty()) throw EAnimError("the PNG encoder failed");
    return bytes;
}

}  // namespace zoetrel::anim
