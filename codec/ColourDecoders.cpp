// Decoders of pictures whose pixels are colours themselves (15, 16 or 24
// bits), over (payload, size, picture, width, height, bytes per pixel). As
// the palette decoders, they never read past the payload or write outside
// the picture: a packet that runs past its line is cut at the line's end.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/ByteCursor.h"
#include "codec/Moves.h"
#include "codec/ScratchLines.h"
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
[[gnu::always_inline]] inline bool PutPixels(ByteCursor& in, const PixelLine<Bytes>& line, std::size_t x, std::size_t run, bool repeat) {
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
