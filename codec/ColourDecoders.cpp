// Decoders of pictures whose pixels are colours themselves (15, 16 or 24
// bits), over (payload, size, picture, width, height, bytes per pixel). As
// the palette decoders, they never read past the payload or write outside
// the picture: a packet that runs past its line is cut at the line's end.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/ByteCursor.h"
#include "codec/ScratchLines.h"
#include "codec/Decoders.h"

namespace zoetrel::decode {

using codec::ByteCursor;
namespace {

template <std::size_t N>
void Move(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, N);
}

// n bytes by moves of a fixed size, never a call sized to n: two that
// overlap, of the widest size that fits, or blocks and one overlapping last.
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n > 32) {
        for (std::size_t done = 0; done + 16 < n; done += 16) Move<16>(to + done, from + done);
        Move<16>(to + n - 16, from + n - 16);
    } else if (n >= 16) {
        Move<16>(to, from);
        Move<16>(to + n - 16, from + n - 16);
    } else if (n >= 8) {
        Move<8>(to, from);
        Move<8>(to + n - 8, from + n - 8);
    } else if (n >= 4) {
        Move<4>(to, from);
        Move<4>(to + n - 4, from + n - 4);
    } else if (n >= 2) {
        Move<2>(to, from);
        Move<2>(to + n - 2, from + n - 2);
    } else if (n == 1) {
        *to = *from;
    }
}

// Eight bytes of one pixel over and over, low byte first.
template <int Bytes>
std::uint64_t PixelPattern(std::uint64_t pixel) {
    std::uint64_t spread = 0;
    for (int shift = 0; shift < 64; shift += 8 * Bytes) spread |= std::uint64_t{1} << shift;
    return pixel * spread;
}
template <int Bytes>
std::uint64_t PixelAt(const std::uint8_t* pixel) {
    std::uint64_t value = 0;
    for (int b = 0; b < Bytes; ++b) value |= std::uint64_t{pixel[b]} << (8 * b);
    return value;
}

// The same pattern from its byte `Phase` on. Bytes the two shifted copies
// both hold are the same pixel byte, so they may overlap.
template <int Bytes, int Phase>
std::uint64_t PatternFrom(std::uint64_t pattern) {
    if constexpr (Phase == 0)
        return pattern;
    else
        return (pattern >> (8 * Phase)) | (pattern << (8 * (Bytes - Phase)));
}

void Store64(std::uint8_t* to, std::uint64_t pattern) {
    if constexpr (std::endian::native == std::endian::big) pattern = __builtin_bswap64(pattern);
    std::memcpy(to, &pattern, sizeof pattern);
}

// A pixel `count` times: 8-byte stores a whole number of pixels apart, and
// a last one that ends with the run (its pattern starts where it lands).
template <int Bytes>
[[gnu::always_inline]] inline void FillPixels(std::uint8_t* to, const std::uint8_t* pixel, std::size_t count) {
    const std::size_t bytes = count * Bytes;
    if (bytes < 8) {
        for (std::size_t k = 0; k < count; ++k) std::memcpy(to + k * Bytes, pixel, Bytes);
        return;
    }
    constexpr std::size_t kStep = 8 - 8 % Bytes;
    const std::uint64_t pattern = PixelPattern<Bytes>(PixelAt<Bytes>(pixel));
    Store64(to, pattern);
    for (std::size_t done = kStep; done + 8 < bytes; done += kStep) Store64(to + done, pattern);
    Store64(to + bytes - 8, PatternFrom<Bytes, (Bytes - 8 % Bytes) % Bytes>(pattern));
}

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
    // The address is formed only for pixels inside the line.
    void Copy(std::size_t x, const std::uint8_t* pixels, std::size_t run) const {
        if (std::size_t n = Room(x, run)) CopyBytes(start + x * Bytes, pixels, n * Bytes);
    }
    void Repeat(std::size_t x, const std::uint8_t* pixel, std::size_t run) const {
        if (std::size_t n = Room(x, run)) FillPixels<Bytes>(start + x * Bytes, pixel, n);
    }
};

bool Drawable(const std::uint8_t* picture, int width, int height, int pixelBytes) {
    return picture && width > 0 && height > 0 && (pixelBytes == 2 || pixelBytes == 3);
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

// DTA_BRUN's lines, while the payload holds a whole packet of any count,
// decode into a scratch line by blocks that may run past the packet: the
// blocks never read past the longest packet, and the scratch line has room
// for the longest packet and a block after any pixel of the line.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kLongestRun = 128;
constexpr std::size_t kScratchBytes = 4096;
template <int Bytes>
constexpr std::size_t kScratchLineBytes = kScratchBytes + kLongestRun * Bytes + 8 * Bytes;

// Blocks of 16 bytes up to n, past n by up to 15.
void CopyBlocks(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::size_t done = 0;
    do Move<kBlock>(to + done, from + done);
    while ((done += kBlock) < n);
}

// Blocks of 8 pixels (Bytes words) up to n, past n by up to 8 * Bytes - 1.
template <int Bytes>
void FillBlocks(std::uint8_t* to, const std::uint8_t* pixel, std::size_t n) {
    static_assert(Bytes == 2 || Bytes == 3);
    // One 4-byte load: past a 3-byte pixel it reads the packet after it.
    const std::uint64_t first = PixelPattern<Bytes>(codec::LoadU32(pixel) & ((std::uint64_t{1} << (8 * Bytes)) - 1));
    const std::uint64_t second = PatternFrom<Bytes, 8 % Bytes>(first), third = PatternFrom<Bytes, 16 % Bytes>(first);
    std::size_t done = 0;
    do {
        Store64(to + done, first);
        Store64(to + done + 8, second);
        if constexpr (Bytes == 3) Store64(to + done + 16, third);
    } while ((done += 8 * Bytes) < n);
}

// Packets into the scratch line while the payload surely holds the next:
// one check a packet. The next packet's address waits on this one's count,
// so it is found in as few steps as can be. Returns the pixels of the line
// drawn (a packet past its end is cut); `in` stops at the first not taken.
template <int Bytes>
std::size_t BrunPacketsScratch(ByteCursor& in, std::uint8_t* scratch, std::size_t lineBytes) {
    constexpr std::size_t kLongestPacket = 1 + kLongestRun * Bytes;
    const std::uint8_t* p = in.position();
    const std::uint8_t* const end = p + in.remaining();
    std::size_t at = 0;
    while (at < lineBytes && static_cast<std::size_t>(end - p) >= kLongestPacket) {
        const std::ptrdiff_t count = static_cast<std::int8_t>(*p);
        if (count > 0) {
            FillBlocks<Bytes>(scratch + at, p + 1, static_cast<std::size_t>(count) * Bytes);
            p += 1 + Bytes;
            at += static_cast<std::size_t>(count) * Bytes;
        } else {
            CopyBlocks(scratch + at, p + 1, static_cast<std::size_t>(-count) * Bytes);
            p += 1 - count * Bytes;
            at += static_cast<std::size_t>(-count) * Bytes;
        }
    }
    in.skip(static_cast<std::size_t>(p - in.position()));
    return std::min(at, lineBytes) / Bytes;
}

// Only the pixels the packets reached are copied.
template <int Bytes>
class TScratchLines {
public:
    // The line's packets while the payload's slack lasts; the pixels drawn.
    std::size_t Decode(ByteCursor& in, const PixelLine<Bytes>& line) {
        if (line.width * Bytes > kScratchBytes) return 0;
        std::uint8_t* const scratch = pair_.Take();
        const std::size_t x = BrunPacketsScratch<Bytes>(in, scratch, line.width * Bytes);
        pair_.Defer(line.start, scratch, x * Bytes);
        return x;
    }

private:
    TScratchPair<kScratchLineBytes<Bytes>> pair_;
};

// DTA_BRUN's counts: positive repeats. A packet past the line's end is cut.
template <int Bytes>
bool BrunLine(ByteCursor& in, const PixelLine<Bytes>& line, TScratchLines<Bytes>& scratch) {
    for (std::size_t x = scratch.Decode(in, line); x < line.width;) {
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
    TScratchLines<Bytes> scratch;
    for (int y = 0; y < height; ++y) {
        if (!in.skip(1)) return false;  // the packet count; lines end by pixel count
        if (!BrunLine(in, PixelLine<Bytes>(picture, static_cast<std::uint64_t>(y), width, height), scratch)) return false;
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
