#include "codec/Decoders.h"

#include <algorithm>
#include <cstring>

#include "codec/ByteCursor.h"
#include "codec/Moves.h"
#include "codec/ScratchLines.h"

namespace zoetrel::decode {

using codec::ByteCursor;
namespace {

// One line of the frame buffer. A line outside the picture has no pixels,
// so its packets are consumed and write nothing.
struct Line {
    std::uint8_t* start = nullptr;
    std::size_t width = 0;

    Line(std::uint8_t* lineStart, std::size_t lineWidth) : start(lineStart), width(lineWidth) {}
    Line(std::uint8_t* frame, std::uint64_t y, int frameWidth, int height) {
        if (y < static_cast<std::uint64_t>(height)) {
            width = static_cast<std::size_t>(frameWidth);
            start = frame + y * width;
        }
    }
    // Pixels of a run from column x that still fall inside the line.
    std::size_t Room(std::size_t x, std::size_t run) const {
        return x < width ? std::min(run, width - x) : 0;
    }
    void Fill(std::size_t x, std::size_t run, std::uint8_t value) const {
        if (std::size_t n = Room(x, run)) FillPixels<1>(start + x, &value, n);
    }
    void Copy(std::size_t x, const std::uint8_t* source, std::size_t run) const {
        if (std::size_t n = Room(x, run)) CopyBytes(start + x, source, n);
    }
    // A word run cut by the line's end keeps its odd last byte.
    void FillWords(std::size_t x, std::size_t words, const std::uint8_t* word) const {
        std::size_t n = Room(x, 2 * words);
        if (n == 0) return;
        FillPixels<2>(start + x, word, n / 2);
        if (n % 2) start[x + n - 1] = word[0];
    }
};

bool HasPicture(const std::uint8_t* frame, int width, int height) {
    return frame != nullptr && width > 0 && height > 0;
}

std::size_t Area(int width, int height) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
}

bool DeltaFLCPackets(ByteCursor& in, std::uint16_t packetCount, const Line& line) {
    std::size_t x = 0;
    for (std::uint16_t p = 0; p < packetCount; ++p) {
        std::uint8_t skip;
        int n;
        if (!in.u8(skip) || !in.s8(n)) return false;
        x += skip;
        if (n < 0) {
            const std::uint8_t* word = in.take(2);
            if (!word) return false;
            line.FillWords(x, static_cast<std::size_t>(-n), word);
            x += 2 * static_cast<std::size_t>(-n);
        } else {
            const std::uint8_t* words = in.take(2 * static_cast<std::size_t>(n));
            if (!words) return false;
            line.Copy(x, words, 2 * static_cast<std::size_t>(n));
            x += 2 * static_cast<std::size_t>(n);
        }
    }
    return true;
}

bool DeltaFLILine(ByteCursor& in, const Line& line) {
    std::uint8_t packetCount;
    if (!in.u8(packetCount)) return false;
    std::size_t x = 0;
    for (int p = 0; p < packetCount; ++p) {
        std::uint8_t skip;
        int n;
        if (!in.u8(skip) || !in.s8(n)) return false;
        x += skip;
        if (n < 0) {
            std::uint8_t value;
            if (!in.u8(value)) return false;
            line.Fill(x, static_cast<std::size_t>(-n), value);
            x += static_cast<std::size_t>(-n);
        } else {
            const std::uint8_t* bytes = in.take(static_cast<std::size_t>(n));
            if (!bytes) return false;
            line.Copy(x, bytes, static_cast<std::size_t>(n));
            x += static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Packets from column x to the line's end, each checked against the payload.
bool ByteRunPacketsChecked(ByteCursor& in, const Line& line, std::size_t& x) {
    while (x < line.width) {
        int n;
        if (!in.s8(n)) return false;
        if (n < 0) {
            const std::uint8_t* bytes = in.take(static_cast<std::size_t>(-n));
            if (!bytes) return false;
            line.Copy(x, bytes, static_cast<std::size_t>(-n));
            x += static_cast<std::size_t>(-n);
        } else {
            std::uint8_t value;
            if (!in.u8(value)) return false;
            line.Fill(x, static_cast<std::size_t>(n), value);
            x += static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Lines up to this wide decode through a scratch line that has room for any
// packet to overshoot, so each packet can be copied in fixed-size blocks.
constexpr std::size_t kScratchWidth = 4096;
constexpr std::size_t kLongestPacket = 128;
constexpr std::size_t kBlock = 16;
// Payload left that holds any packet and the blocks read for it.
constexpr std::size_t kPacketSlack = 1 + kLongestPacket;

// Whole fixed-size blocks, never a call sized to the packet: one for a short
// packet, and for a longer one as many as cover it, no further.
void CopyBlocks(std::uint8_t* to, const std::uint8_t* from, std::size_t run) {
    std::memcpy(to, from, kBlock);
    for (std::size_t done = kBlock; done < run; done += kBlock) std::memcpy(to + done, from + done, kBlock);
}
void FillBlocks(std::uint8_t* to, std::uint8_t value, std::size_t run) {
    std::memset(to, value, kBlock);
    for (std::size_t done = kBlock; done < run; done += kBlock) std::memset(to + done, value, kBlock);
}

// Packets while the payload surely holds the next one: one check per packet.
// Returns the pixels decoded into `out`; `in` stops at the first packet not taken.
std::size_t ByteRunPackets(ByteCursor& in, std::uint8_t* out, std::size_t width) {
    const std::uint8_t* p = in.position();
    const std::uint8_t* const end = p + in.remaining();
    std::size_t x = 0;
    while (x < width && static_cast<std::size_t>(end - p) >= kPacketSlack) {
        // Signed and pointer-wide from the load: the next literal's address
        // waits on this byte, so it takes as few steps as can be.
        const std::ptrdiff_t n = static_cast<std::int8_t>(p[0]);
        if (n < 0) {
            const auto run = static_cast<std::size_t>(-n);
            CopyBlocks(out + x, p + 1, run);
            x += run;
            p += 1 + run;
        } else {
            FillBlocks(out + x, p[1], static_cast<std::size_t>(n));
            x += static_cast<std::size_t>(n);
            p += 2;
        }
    }
    in.skip(static_cast<std::size_t>(p - in.position()));
    return x;
}

// Only the pixels a line's packets reached are copied, so a payload that
// ends early leaves the rest of the picture.
class TScratchLines {
public:
    explicit TScratchLines(std::size_t width) : width_(width) {}

    bool Decode(ByteCursor& in, std::uint8_t* frameLine) {
        std::uint8_t* const scratch = pair_.Take();
        std::size_t x = ByteRunPackets(in, scratch, width_);
        const bool complete = x >= width_ || ByteRunPacketsChecked(in, Line(scratch, width_), x);
        pair_.Defer(frameLine, scratch, std::min(x, width_));
        return complete;
    }

private:
    std::size_t width_;
    TScratchPair<kScratchWidth + kLongestPacket> pair_;
};

bool ByteRunWide(ByteCursor& in, std::uint8_t* frame, int width, int height) {
    for (int y = 0; y < height; ++y) {
        if (!in.skip(1)) return false;  // the packet count; lines end by pixel count
        std::size_t x = 0;
        if (!ByteRunPacketsChecked(in, Line(frame, static_cast<std::uint64_t>(y), width, height), x)) return false;
    }
    return true;
}

}  // namespace

bool DeltaFLC(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height) {
    TChangedRows unused;
    return DeltaFLCRows(payload, size, frame, width, height, unused);
}

bool DeltaFLCRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  TChangedRows& changed) {
    if (!HasPicture(frame, width, height)) return true;
    ByteCursor in(payload, size);
    std::uint16_t lineCount;
    if (!in.u16(lineCount)) return false;
    std::uint64_t y = 0;
    for (std::uint16_t linesDone = 0; linesDone < lineCount;) {
        std::uint16_t word;
        if (!in.u16(word)) return false;
        switch (word & 0xC000) {
        case 0x8000:
            if (y < static_cast<std::uint64_t>(height)) {
                frame[y * static_cast<std::uint64_t>(width) + width - 1] = static_cast<std::uint8_t>(word);
                changed.Add(static_cast<int>(y), static_cast<int>(y) + 1);
            }
            break;
        case 0xC000:
            y += static_cast<std::uint64_t>(-static_cast<std::int16_t>(word));
            break;
        case 0x4000:
            break;
        default:
            if (word != 0 && y < static_cast<std::uint64_t>(height))
                changed.Add(static_cast<int>(y), static_cast<int>(y) + 1);
            if (!DeltaFLCPackets(in, word, Line(frame, y, width, height))) return false;
            ++y;
            ++linesDone;
        }
    }
    return true;
}

bool DeltaFLI(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height) {
    TChangedRows unused;
    return DeltaFLIRows(payload, size, frame, width, height, unused);
}

bool DeltaFLIRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  TChangedRows& changed) {
    if (!HasPicture(frame, width, height)) return true;
    ByteCursor in(payload, size);
    std::uint16_t firstLine, lineCount;
    if (!in.u16(firstLine) || !in.u16(lineCount)) return false;
    changed.Add(firstLine, std::min(int{firstLine} + lineCount, height));
    for (std::uint64_t y = firstLine; y < std::uint64_t{firstLine} + lineCount; ++y) {
        if (!DeltaFLILine(in, Line(frame, y, width, height))) return false;
    }
    return true;
}

bool ByteRun(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height) {
    if (!HasPicture(frame, width, height)) return true;
    ByteCursor in(payload, size);
    const auto lineWidth = static_cast<std::size_t>(width);
    if (lineWidth > kScratchWidth) return ByteRunWide(in, frame, width, height);
    TScratchLines scratch(lineWidth);
    for (int y = 0; y < height; ++y) {
        if (!in.skip(1)) return false;  // the packet count; lines end by pixel count
        if (!scratch.Decode(in, frame + static_cast<std::size_t>(y) * lineWidth)) return false;
    }
    return true;
}

bool Copy(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height) {
    if (!HasPicture(frame, width, height)) return true;
    std::size_t area = Area(width, height);
    std::size_t n = std::min(size, area);
    if (n) std::memcpy(frame, payload, n);
    return n == area;
}

bool Black(const std::uint8_t*, std::size_t, std::uint8_t* frame, int width, int height) {
    if (HasPicture(frame, width, height)) std::memset(frame, 0, Area(width, height));
    return true;
}

bool Palette(const std::uint8_t* payload, std::size_t size, TRGB* palette, bool sixBit) {
    ByteCursor in(payload, size);
    std::uint16_t packetCount;
    if (!in.u16(packetCount)) return false;
    std::size_t index = 0;
    for (std::uint16_t p = 0; p < packetCount; ++p) {
        std::uint8_t skip, count;
        if (!in.u8(skip) || !in.u8(count)) return false;
        index += skip;
        std::size_t colours = count == 0 ? 256 : count;
        const std::uint8_t* rgb = in.take(3 * colours);
        if (!rgb) return false;
        std::size_t stored = index < 256 ? std::min(colours, 256 - index) : 0;
        int scale = sixBit ? 4 : 1;
        for (std::size_t i = 0; i < stored; ++i, rgb += 3) {
            palette[index + i] = {static_cast<std::uint8_t>(rgb[0] * scale),
                                  static_cast<std::uint8_t>(rgb[1] * scale),
                                  static_cast<std::uint8_t>(rgb[2] * scale)};
        }
        index += colours;
    }
    return true;
}

void FillWord(std::uint8_t* dest, std::size_t count, std::uint16_t value) {
    const auto low = static_cast<std::uint8_t>(value);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const std::uint8_t pattern[8] = {low, high, low, high, low, high, low, high};
    for (; count >= 4; count -= 4, dest += sizeof pattern) std::memcpy(dest, pattern, sizeof pattern);
    // At most three words are left; a variable-sized memcpy would cost more.
    for (; count > 0; --count, dest += 2) {
        dest[0] = low;
        dest[1] = high;
    }
}

}  // namespace zoetrel::decode
