#include "decode/ColourPixels.h"

#include <bit>
#include <cstring>

#include "zoetrel/ColourAdjust.h"
#include "zoetrel/FlicReader.h"
#include "platform/runtime/Clones.h"

// The vector helpers below are internal and always inlined: the compilers'
// note that passing 64-byte vectors changes with the instruction set
// concerns no call.
#ifdef __GNUC__
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zoetrel::detail {
namespace {

constexpr std::size_t kWordValues = 65536;

std::uint32_t SurfacePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
}

// Every 16-bit pixel value once, converted by the reader's own ToRGBA.
std::vector<std::uint8_t> WidenedWords(TFlicPixels pixels) {
    std::vector<std::uint8_t> words(kWordValues * 2);
    for (std::size_t v = 0; v < kWordValues; ++v) {
        words[2 * v] = static_cast<std::uint8_t>(v);
        words[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    TFlicFrame frame;
    frame.Pixels = words;
    frame.Format = pixels;
    return ToRGBA(frame);
}

void Store(std::uint8_t* to, std::uint32_t pixel) { std::memcpy(to, &pixel, sizeof pixel); }

// ToRGBA's widening of a channel of `bits` bits: its top bits repeated below it.
template <class T>
__attribute__((always_inline)) inline T Widen(T value, int bits) {
    return value << (8 - bits) | value >> (2 * bits - 8);
}

template <class T>
struct TChannels {
    T red, green, blue;
};

// A 16-bit pixel's channels unadjusted, for one pixel or a vector of them:
// arithmetic that runs on vectors, where a table look-up per pixel would not.
template <TFlicPixels layout, class T>
__attribute__((always_inline)) inline TChannels<T> PlainChannels(T word) {
    constexpr bool wide = layout == TFlicPixels::RGB565;  // green has 6 bits
    const T red = wide ? word >> 11 : (word >> 10) & 31;
    const T green = (word >> 5) & (wide ? 63 : 31);
    return {Widen<T>(red, 5), Widen<T>(green, wide ? 6 : 5), Widen<T>(word & 31, 5)};
}

// Sixteen pixels at a time, each widened into its own 32-bit lane, so the
// channels land where the surface wants them without shuffles.
using TSixteenWords = std::uint16_t __attribute__((vector_size(32)));
using TSixteenPixels = std::uint32_t __attribute__((vector_size(64)));
constexpr std::size_t kLanes = 16;

template <TFlicPixels layout>
__attribute__((always_inline)) inline void PlainRowBody(const std::uint8_t* from, std::size_t count, std::uint8_t* to) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; x + kLanes <= count; x += kLanes) {
            TSixteenWords words;
            std::memcpy(&words, from + 2 * x, sizeof words);
            const TChannels<TSixteenPixels> c = PlainChannels<layout>(__builtin_convertvector(words, TSixteenPixels));
            const TSixteenPixels pixels = c.red << 16 | c.green << 8 | c.blue;
            std::memcpy(to + 4 * x, &pixels, sizeof pixels);
        }
    for (; x < count; ++x) {
        const TChannels<unsigned> c = PlainChannels<layout>(static_cast<unsigned>(from[2 * x] | from[2 * x + 1] << 8));
        Store(to + 4 * x, SurfacePixel(static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                                       static_cast<std::uint8_t>(c.blue)));
    }
}

ZP_VECTOR_CLONES void PlainRow565(const std::uint8_t* from, std::size_t count, std::uint8_t* to) {
    PlainRowBody<TFlicPixels::RGB565>(from, count, to);
}

ZP_VECTOR_CLONES void PlainRow555(const std::uint8_t* from, std::size_t count, std::uint8_t* to) {
    PlainRowBody<TFlicPixels::RGB555>(from, count, to);
}

}  // namespace

void TColourPixels::Start(TFlicPixels pixels) {
    pixels_ = pixels;
    shown_ = {};
    widened_ = {};
    if (BytesPerPixel(pixels) != 2) return;
    widened_ = WidenedWords(pixels);
    shown_.resize(kWordValues);
}

void TColourPixels::Adjust(double contrast, int brightness) {
    AdjustedChannels(contrast, brightness, adjusted_);
    plain_ = true;
    for (int v = 0; v < 256; ++v) plain_ = plain_ && adjusted_[v] == v;
    for (std::size_t v = 0; v < shown_.size(); ++v) {
        const std::uint8_t* rgba = widened_.data() + 4 * v;
        shown_[v] = SurfacePixel(adjusted_[rgba[0]], adjusted_[rgba[1]], adjusted_[rgba[2]]);
    }
}

void TColourPixels::Convert(const std::uint8_t* picture, int width, decode::TChangedRows rows, std::uint8_t* dib,
                            std::size_t stride) const {
    const std::size_t pixelBytes = static_cast<std::size_t>(BytesPerPixel(pixels_));
    const std::size_t count = static_cast<std::size_t>(width);
    for (int y = rows.First; y < rows.End; ++y) {
        const std::uint8_t* from = picture + static_cast<std::size_t>(y) * count * pixelBytes;
        std::uint8_t* to = dib + static_cast<std::size_t>(y) * stride;
        if (pixelBytes == 2 && plain_) {
            (pixels_ == TFlicPixels::RGB565 ? PlainRow565 : PlainRow555)(from, count, to);
        } else if (pixelBytes == 2) {
            for (std::size_t x = 0; x < count; ++x) Store(to + 4 * x, shown_[from[2 * x] | from[2 * x + 1] << 8]);
        } else {
            for (std::size_t x = 0; x < count; ++x, from += 3)
                Store(to + 4 * x, SurfacePixel(adjusted_[from[2]], adjusted_[from[1]], adjusted_[from[0]]));
        }
    }
}

}  // namespace zoetrel::detail
