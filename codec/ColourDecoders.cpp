// Decoders of pictures whose pixels are colours themselves (15, 16 or 24
// bits), over (payload, size, picture, width, height, bytes per pixel). As
// the palette decoders, they never read past the payload or write outside
// the picture: a packet that runs past its line is cut at the line's end.
#include <algorithm>
#include <cstring>

#include "codec/ByteCursor.h"
#include "codec/Decoders.h"

namespace zoetrel::decode {

using codec::ByteCursor;
namespace {

// One line of pixels of Bytes bytes each; a line outside the picture has
// none. The pixel size is a constant of the line's type, so that copies of
// pixels compile to plain moves.
template <int Bytes>
struct PixelLine {
    std::uint8_t* start = nullptr;
    std::size_t width = 0;

    PixelLine(std::uint8_t* picture, std::uint64_t y, int pictureWidth, int height) {
        if (y >= static_cast<std::uint64_t>(height)) return;
        width = static_cast<std::size_t>(pictureWidth);
        start = picture + y * width * Bytes;
    }
    std::size_t Room(std::size_t x, std::size_t run) const { return x < width ? std::min(run, width - x) : 0; }
    void Copy(std::size_t x, const std::uint8_t* pixels, std::size_t run) const {
        if (std::size_t n = Room(x, run)) std::memcpy(start + x * Bytes, pixels, n * Bytes);
    }
    // The address is formed only for pixels inside the line.
    void Repeat(std::size_t x, const std::uint8_t* pixel, std::size_t run) const {
        const std::size_t n = Room(x, run);
        for (std::size_t k = 0; k < n; ++k) std::memcpy(start + (x + k) * Bytes, pixel, Bytes);
    }
};

bool Drawable(const std::uint8_t* picture, int width, int height, int pixelBytes) {
    return picture && width > 0 && height > 0 && pixelBytes >= 1 && pixelBytes <= 3;
}

// One packet's pixels from column x: one pixel repeated `run` times, or
// `run` pixels as they stand. False when the payload ends first.
template <int Bytes>
bool PutPixels(ByteCursor& in, const PixelLine<Bytes>& line, std::size_t x, std::size_t run, bool repeat) {
    const std::uint8_t* pixels = in.take(repeat ? Bytes : run * Bytes);
    if (!pixels) return false;
    if (repeat)
        line.Repeat(x, pixels, run);
    else
        line.Copy(x, pixels, run);
    return true;
}

std::size_t RunOf(int count) { return static_cast<std::size_t>(count < 0 ? -count : count); }

// DTA_BRUN's counts: positive repeats.
template <int Bytes>
bool BrunLine(ByteCursor& in, const PixelLine<Bytes>& line) {
    for (std::size_t x = 0; x < line.width;) {
        int count;
        if (!in.s8(count)) return false;
        if (!PutPixels(in, line, x, RunOf(count), count > 0)) return false;
        x += RunOf(count);
    }
    return true;
}

// DTA_LC's counts: negative repeats.
template <int Bytes>
bool LcPackets(ByteCursor& in, std::uint16_t packets, const PixelLine<Bytes>& line) {
    std::size_t x = 0;
    for (std::uint16_t p = 0; p < packets; ++p) {
        std::uint8_t skip;
        int count;
        if (!in.u8(skip) || !in.s8(count)) return false;
        x += skip;
        if (!PutPixels(in, line, x, RunOf(count), count < 0)) return false;
        x += RunOf(count);
    }
    return true;
}

template <int Bytes>
bool ByteRunOf(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height) {
    ByteCursor in(payload, size);
    for (int y = 0; y < height; ++y) {
        if (!in.skip(1)) return false;  // the packet count; lines end by pixel count
        if (!BrunLine(in, PixelLine<Bytes>(picture, static_cast<std::uint64_t>(y), width, height))) return false;
    }
    return true;
}

template <int Bytes>
bool DeltaOf(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
             TChangedRows& changed) {
    ByteCursor in(payload, size);
    std::uint16_t lineCount;
    if (!in.u16(lineCount)) return false;
    std::uint64_t y = 0;
    for (std::uint16_t linesDone = 0; linesDone < lineCount;) {
        std::uint16_t word;
        if (!in.u16(word)) return false;
        // A negative word skips lines; the rest is the line's packet count.
        if (word & 0x8000) {
            y += static_cast<std::uint64_t>(-static_cast<std::int16_t>(word));
            continue;
        }
        if (word != 0 && y < static_cast<std::uint64_t>(height)) changed.Add(static_cast<int>(y), static_cast<int>(y) + 1);
        if (!LcPackets(in, word, PixelLine<Bytes>(picture, y, width, height))) return false;
        ++y;
        ++linesDone;
    }
    return true;
}

}  // namespace

bool ColourCopy(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                int pixelBytes) {
    return Drawable(picture, width, height, pixelBytes) ? Copy(payload, size, picture, width * pixelBytes, height) : true;
}

bool ColourByteRun(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                   int pixelBytes) {
    if (!Drawable(picture, width, height, pixelBytes)) return true;
    return pixelBytes == 2 ? ByteRunOf<2>(payload, size, picture, width, height)
                           : ByteRunOf<3>(payload, size, picture, width, height);
}

bool ColourDeltaRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                     int pixelBytes, TChangedRows& changed) {
    if (!Drawable(picture, width, height, pixelBytes)) return true;
    return pixelBytes == 2 ? DeltaOf<2>(payload, size, picture, width, height, changed)
                           : DeltaOf<3>(payload, size, picture, width, height, changed);
}

bool ColourBlack(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                 int pixelBytes) {
    return Drawable(picture, width, height, pixelBytes) ? Black(payload, size, picture, width * pixelBytes, height) : true;
}

}  // namespace zoetrel::decode
