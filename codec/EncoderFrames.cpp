// A frame's chunks: the palette entries that changed, and the cheapest chunk
// (or pair of chunks) that makes the new picture.
#include <algorithm>

#include "codec/Encoder.h"

namespace zoetrel::encode {
namespace {

bool SameColour(const TRGB& a, const TRGB& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

std::uint8_t SixBits(std::uint8_t value) { return static_cast<std::uint8_t>(std::min(63, (value + 2) / 4)); }

std::size_t ChunksSize(const std::vector<Chunk>& chunks) {
    std::size_t size = 0;
    for (const Chunk& chunk : chunks) size += ChunkHeaderSize + chunk.payload.size();
    return size;
}

bool AllZero(const std::uint8_t* picture, std::size_t pixels) {
    return std::all_of(picture, picture + pixels, [](std::uint8_t v) { return v == 0; });
}

}  // namespace

void DecodedPalette(const TRGB* input, TRGB* decoded, bool sixBit) {
    for (int i = 0; i < 256; ++i) {
        const TRGB& c = input[i];
        decoded[i] = sixBit ? TRGB{static_cast<std::uint8_t>(SixBits(c.red) * 4), static_cast<std::uint8_t>(SixBits(c.green) * 4),
                                   static_cast<std::uint8_t>(SixBits(c.blue) * 4)}
                            : c;
    }
}

// A gap of unchanged entries costs 3 bytes each inside a packet and 2 for a
// new packet's header, so every run of changed entries is a packet.
Bytes PaletteChanges(const TRGB* current, const TRGB* target, bool sixBit) {
    const int scale = sixBit ? 4 : 1;
    Bytes out(2, 0);
    int packets = 0;
    for (int index = 0; index < 256;) {
        int start = index;
        while (start < 256 && SameColour(target[start], current[start])) ++start;
        if (start == 256) break;
        int end = start;
        while (end < 256 && !SameColour(target[end], current[end])) ++end;
        out.push_back(static_cast<std::uint8_t>(start - index));
        out.push_back(static_cast<std::uint8_t>(end - start));  // 256 is stored as 0
        for (int i = start; i < end; ++i)
            out.insert(out.end(), {static_cast<std::uint8_t>(target[i].red / scale),
                                   static_cast<std::uint8_t>(target[i].green / scale),
                                   static_cast<std::uint8_t>(target[i].blue / scale)});
        ++packets;
        index = end;
    }
    if (packets == 0) return {};
    out[0] = static_cast<std::uint8_t>(packets);
    out[1] = static_cast<std::uint8_t>(packets >> 8);
    return out;
}

// Candidates: nothing, BLACK, a delta, BYTE_RUN, BLACK then a delta from
// black, FLI_COPY; the smallest wins, the earlier on a tie.
std::vector<Chunk> PictureChunks(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                                 bool fli) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (previous && std::equal(previous, previous + pixels, next)) return {};
    const bool black = AllZero(next, pixels);
    if (black) return {{BLACK, {}}};
    const std::uint16_t deltaType = fli ? DELTA_FLI : DELTA_FLC;
    auto delta = [&](const std::uint8_t* from) { return fli ? DeltaFLI(from, next, width, height) : DeltaFLC(from, next, width, height); };

    std::vector<std::vector<Chunk>> candidates;
    if (previous) candidates.push_back({{deltaType, delta(previous)}});
    candidates.push_back({{BYTE_RUN, ByteRun(next, width, height)}});
    if (!previous || !AllZero(previous, pixels)) {
        const std::vector<std::uint8_t> zero(pixels, 0);
        candidates.push_back({{BLACK, {}}, {deltaType, delta(zero.data())}});
    }
    candidates.push_back({{FLI_COPY, Bytes(next, next + pixels)}});
    auto smaller = [](const std::vector<Chunk>& a, const std::vector<Chunk>& b) { return ChunksSize(a) < ChunksSize(b); };
    return std::move(*std::min_element(candidates.begin(), candidates.end(), smaller));
}

Bytes FrameRecord(const std::vector<Chunk>& chunks) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(FrameHeaderSize + ChunksSize(chunks)));
    PutU16(out, 0xF1FA);
    PutU16(out, static_cast<std::uint16_t>(chunks.size()));
    out.insert(out.end(), 8, 0);
    for (const Chunk& chunk : chunks) {
        PutU32(out, static_cast<std::uint32_t>(ChunkHeaderSize + chunk.payload.size()));
        PutU16(out, chunk.type);
        out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
    }
    return out;
}

}  // namespace zoetrel::encode
