/*
 * Writes pixels as PNG pictures and reads PNG bytes back, through libpng. The writers share one
 * row loop, aimed at a file or a memory stream, and report failure by false or an empty vector.
 * Reading throws instead: the signature and header are checked by hand, the compressed data is
 * weighed against the size claimed, and only then does libpng decode. A decoded picture holds one
 * index per byte with its palette, or four bytes per pixel as RGBA.
 */
#include "png/RgbPng.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace zoetrel::png {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// libpng reports errors by longjmp: nothing with a destructor may live here.
struct Colours {
    // Borrowed, like `alpha`: both must stay alive until WriteRows returns. Null for RGB and RGBA
    // pictures, which then get no PLTE chunk.
    const png_color* palette = nullptr;
    int count = 0;
    const std::vector<std::uint8_t>* alpha = nullptr;
};

// Samples are 8 bits here, so this is the number of channels: a row of 100 pixels takes 300 bytes
// as RGB, 400 as RGBA and 100 as indices.
int BytesPerPixel(int colourType) {
    return colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
}

bool WriteRows(std::FILE* file, const std::uint8_t* pixels, int width, int height, int colourType, const Colours& colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error inside the block jumps back here with a non-zero setjmp, so `written` turns
    // false, the block is skipped and the structs are still destroyed below.
    bool written = png && info && !setjmp(png_jmpbuf(png));
    if (written) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Palette and alpha must be set before png_write_info, which writes their chunks ahead of
        // the pixels.
        if (colours.palette) png_set_PLTE(png, info, colours.palette, colours.count);
        if (colours.alpha && !colours.alpha->empty())
            png_set_tRNS(png, info, colours.alpha->data(), static_cast<int>(colours.alpha->size()), nullptr);
        png_write_info(png, info);
        const std::size_t stride = static_cast<std::size_t>(width) * BytesPerPixel(colourType);
        for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::size_t>(y) * stride);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

bool WriteFile(const std::string& path, const std::uint8_t* pixels, int width, int height, int colourType,
               const Colours& colours = {}) {
    // Tested before fopen, which would empty an existing file.
    if (width <= 0 || height <= 0) return false;
    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    const bool written = WriteRows(file.get(), pixels, width, height, colourType, colours);
    // Buffered bytes may fail to reach the disk only at the close, so its result counts. release()
    // keeps the pointer from being closed twice, and closing comes first in the condition so that
    // it happens after a failed write too.
    return std::fclose(file.release()) == 0 && written;
}

// Serves libpng both as its input and as the place for its error text. `at` never passes `size`,
// which ReadBytes relies on for its subtraction.
struct ReadState {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
    char error[200] = "";
};

// libpng requires that an error handler does not return. The message is copied first, cut to 199
// characters, because ReadPicture reports it after the jump.
void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when all `length` bytes are there.
    if (length > state->size - state->at) png_error(png, "the file ends inside the picture");
    std::memcpy(out, state->bytes + state->at, length);
    state->at += length;
}

struct Layout {
    png_uint_32 width = 0, height = 0;
    std::size_t stride = 0;
    int passes = 1;
    bool indexed = false;
};

// libpng's longjmp lands in these two functions, which hold nothing with a
// destructor; the buffers live in their caller.
bool ReadLayout(png_structp png, png_infop info, ReadState& state, int maxSide, Layout& layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &state, ReadBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A mutated file keeps checksums that no longer match; the fuzzers read past them.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    // Makes png_read_info fail on a picture wider or higher than `maxSide`, before any pixel
    // buffer is sized.
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_read_info(png, info);
    layout.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    // These requests bring every picture to one of two shapes. 16-bit samples drop to 8 and packed
    // indices spread to one per byte; all but palettised pictures also become RGB with alpha, 0xFF
    // where the file has none. A row of 10 pixels is then 10 bytes as indices or 40 as RGBA.
    png_set_strip_16(png);
    png_set_packing(png);
    if (!layout.indexed) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    layout.passes = png_set_interlace_handling(png);
    // Must follow the requests above: only after it does png_get_rowbytes give the size of the
    // converted rows.
    png_read_update_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.stride = png_get_rowbytes(png, info);
    return true;
}

// Rows of a plain picture are kept as they come, so a file that claims a
// large picture and ends early costs only what it held.
bool ReadPixels(png_structp png, png_infop info, const Layout& layout, std::vector<std::uint8_t>& pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    // An interlaced picture goes over its rows once per pass and fills in more pixels each time,
    // so the whole buffer must exist from the start.
    if (layout.passes > 1) pixels.resize(layout.stride * layout.height);
    for (int pass = 0; pass < layout.passes; ++pass)
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            if (layout.passes == 1) pixels.resize(layout.stride * (y + 1));
            // The address is taken afresh for each row, since resize may have moved the buffer.
            png_read_row(png, pixels.data() + y * layout.stride, nullptr);
        }
    // Reads on to the end chunk, so a file cut off after its last row fails as well.
    png_read_end(png, info);
    return true;
}

// `alpha` may be shorter than the palette: 16 colours with 4 alpha values give 4 entries, and by
// the PNG standard the other colours are opaque. Surplus values are dropped, and without a palette
// none are kept.
void ReadPalette(png_structp png, png_infop info, Picture& out) {
    png_colorp palette = nullptr;
    int colours = 0;
    if (png_get_PLTE(png, info, &palette, &colours))
        for (int i = 0; i < colours; ++i) out.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) && alpha)
        out.alpha.assign(alpha, alpha + std::min(alphas, colours));
}

// Throws with the reason when the bytes are no readable PNG.
void ReadPicture(ReadState& state, int maxSide, Picture& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Refers to the two pointers and destroys what they hold on every way out, including the throw
    // below and a failed buffer allocation in ReadPixels.
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_read_struct(&png, &info, nullptr); }
    } release{png, info};
    Layout layout;
    const bool read = png && info && ReadLayout(png, info, state, maxSide, layout) && ReadPixels(png, info, layout, out.pixels);
    if (!read) throw std::runtime_error(std::string("unreadable PNG picture: ") + (state.error[0] ? state.error : "out of memory"));
    out.width = static_cast<int>(layout.width);
    out.height = static_cast<int>(layout.height);
    out.indexed = layout.indexed;
    if (layout.indexed) ReadPalette(png, info, out);
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    return WriteFile(path, rgb, width, height, PNG_COLOR_TYPE_RGB);
}

bool WriteRgbaPng(const std::string& path, const std::uint8_t* rgba, int width, int height) {
    return WriteFile(path, rgba, width, height, PNG_COLOR_TYPE_RGBA);
}

std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    char* buffer = nullptr;
    std::size_t size = 0;
    // The stream sets `buffer` and `size` reliably only once it is flushed or closed, so they are
    // read after fclose. The buffer comes from malloc and is released with free, whether or not
    // the encoding worked.
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return {};
    const bool written = WriteRows(memory, rgb, width, height, PNG_COLOR_TYPE_RGB, {});
    const bool closed = std::fclose(memory) == 0;
    std::vector<std::uint8_t> bytes;
    if (written && closed) bytes.assign(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

bool WriteIndexedPng(const std::string& path, const std::uint8_t* indices, int width, int height,
                     const std::vector<Colour>& palette, const std::vector<std::uint8_t>& alpha) {
    // PNG allows 1 to 256 colours and no more alpha values than colours; other input returns false
    // before the file is opened.
    if (palette.empty() || palette.size() > 256 || alpha.size() > palette.size()) return false;
    png_color colours[256];
    for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    return WriteFile(path, indices, width, height, PNG_COLOR_TYPE_PALETTE, {colours, static_cast<int>(palette.size()), &alpha});
}

namespace {

// Deflate expands a byte into at most about 1032: beyond that no stream holds.
constexpr std::uint64_t kLargestInflation = 1032;

// The bytes of every IDAT chunk, walking the chunks as far as the file goes.
std::uint64_t PictureDataBytes(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
    std::uint64_t data = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so fewer than 12
    // bytes left cannot hold one. `at <= size` comes first to keep the subtraction from wrapping
    // when the file ends before `from`.
    for (std::size_t at = from; at <= size && size - at >= 12;) {
        const std::uint64_t length = BigEndian32(bytes + at);
        // A chunk that claims more than the file has counts only for the bytes left after its
        // length and type.
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) data += std::min<std::uint64_t>(length, size - at - 8);
        // Stops at a chunk that is cut short, so the step below never leaves the file: 100 bytes
        // of data move `at` by 112.
        if (length > size - at - 12) break;
        at += static_cast<std::size_t>(12 + length);
    }
    return data;
}

// What the picture's rows hold before deflate, filter bytes included.
std::uint64_t RawPictureBytes(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType) {
    // Channels by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGBA; grey and palettised
    // pictures have one.
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const std::uint64_t rowBits = std::uint64_t{width} * channels * depth;
    // Bits are rounded up to whole bytes and each row adds one filter byte: 10 pixels of 1 bit
    // take 2 + 1 = 3 bytes.
    return std::uint64_t{height} * (1 + (rowBits + 7) / 8);
}

}  // namespace

// Reads the header at its fixed offsets without libpng: width at 16, height at 20, bit depth at
// 24, colour type at 25. The length checks come before the reads they cover, and DecodePng relies
// on them for bytes 24 and 25.
Header ReadPngHeader(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t kSignature = 8, kIhdrEnd = kSignature + 8 + 13;
    if (size < kSignature || png_sig_cmp(bytes, 0, kSignature) != 0) throw std::runtime_error("not a PNG picture");
    if (size < kIhdrEnd) throw std::runtime_error("the file ends inside its header");
    if (BigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        throw std::runtime_error("the file does not start with its IHDR header");
    const std::uint32_t width = BigEndian32(bytes + 16), height = BigEndian32(bytes + 20);
    // 0x7FFFFFFF is the largest side PNG allows and also fits the int fields of the result.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        throw std::runtime_error("its header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return {static_cast<int>(width), static_cast<int>(height), bytes[25] == PNG_COLOR_TYPE_PALETTE};
}

Picture DecodePng(const std::uint8_t* bytes, std::size_t size, int maxSide) {
    const Header header = ReadPngHeader(bytes, size);
    // A picture whose data could not fill it is refused before its rows are made.
    constexpr std::size_t kChunksStart = 8 + 8 + 13 + 4;
    const std::uint64_t data = PictureDataBytes(bytes, size, kChunksStart);
    // An RGB picture of 320 x 200 at 8 bits has 200 x 961 = 192200 raw bytes, so it needs at least
    // 187 bytes of picture data; 186 could give only 191952.
    if (data * kLargestInflation < RawPictureBytes(static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height), bytes[24], bytes[25]))
        throw std::runtime_error("its " + std::to_string(data) + " bytes of picture data cannot fill " +
                                 std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels");
    ReadState state{bytes, size};
    Picture picture;
    ReadPicture(state, maxSide, picture);
    if (picture.indexed && picture.palette.empty()) throw std::runtime_error("palettised PNG picture without a palette");
    return picture;
}

// Loads the whole file into memory and decodes it there. The exception texts give the reason but
// not the path, so a caller that wants the path shown must add it.
Picture ReadPng(const std::string& path, int maxSide) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::strerror(errno));
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return DecodePng(bytes.data(), bytes.size(), maxSide);
}

}  // namespace zoetrel::png
