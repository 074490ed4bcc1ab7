// A frame's chunks: the palette entries that changed, and the cheapest
// picture chunk (or, when compact, pair of chunks) that makes the new picture.
#include <algorithm>

#include "codec/Encoder.h"

namespace zoetrel::encode {
namespace {

bool SameColour(const TRGB& a, const TRGB& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

std::uint8_t SixBits(std::uint8_t value) { return static_cast<std::uint8_t>(std::min(63, (value + 2) / 4)); }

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

Bytes WholePalette(const TRGB* target, bool sixBit) {
    const int scale = sixBit ? 4 : 1;
    Bytes out = {1, 0, 0, 0};  // one packet: skip 0, 256 entries (stored as 0)
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(target[i].red / scale), static_cast<std::uint8_t>(target[i].green / scale),
                               static_cast<std::uint8_t>(target[i].blue / scale)});
    return out;
}

std::size_t PaddedChunkSize(const Chunk& chunk, bool last, Rules rules) {
    constexpr std::size_t kLastChunkMinimum = 10;
    std::size_t size = ChunkHeaderSize + chunk.payload.size();
    if (rules.compact) return size;
    size += size % 2;
    return last ? std::max(size, kLastChunkMinimum) : size;
}

namespace {

std::size_t RecordSize(const std::vector<Chunk>& chunks, Rules rules) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) size += PaddedChunkSize(chunks[i], i + 1 == chunks.size(), rules);
    return size;
}

bool Colour(Rules rules) { return rules.pixels != TFlicPixels::Indexed8; }

// A picture chunk that changes nothing, for records that must hold one.
Chunk NoChange(Rules rules) {
    if (rules.fli) return {DELTA_FLI, {0, 0, 0, 0}};  // first line 0, no lines
    return {Colour(rules) ? DTA_LC : DELTA_FLC, {0, 0}};  // no lines
}

// The picture as one run-length chunk, and as its bytes.
Chunk RunsOf(const std::uint8_t* next, int width, int height, Rules rules) {
    if (!Colour(rules)) return {BYTE_RUN, ByteRun(next, width, height)};
    return {DTA_BRUN, ColourByteRun(next, width, height, BytesPerPixel(rules.pixels))};
}

Chunk CopyOf(const std::uint8_t* next, std::size_t bytes, Rules rules) {
    return {Colour(rules) ? DTA_COPY : FLI_COPY, Bytes(next, next + bytes)};
}

}  // namespace

// Candidates: nothing (a chunk of no change unless compact), BLACK, the
// deltas, BYTE_RUN, FLI_COPY, and when compact BLACK then a delta from
// black; the smallest record wins, the earlier on a tie. Colour pictures
// have DTA_LC, DTA_BRUN and DTA_COPY for the last three.
std::vector<Chunk> PictureChunks(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                                 Rules rules) {
    const std::size_t pixelBytes = static_cast<std::size_t>(BytesPerPixel(rules.pixels));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    if (previous && std::equal(previous, previous + bytes, next)) {
        if (rules.compact) return {};
        return {NoChange(rules)};
    }
    const bool black = AllZero(next, bytes);
    if (black) return {{BLACK, {}}};

    std::vector<std::vector<Chunk>> candidates;
    auto addDeltas = [&](const std::uint8_t* from, std::vector<Chunk> prefix) {
        if (Colour(rules)) {
            prefix.push_back({DTA_LC, ColourDelta(from, next, width, height, BytesPerPixel(rules.pixels))});
            candidates.push_back(std::move(prefix));
            return;
        }
        if (!rules.fli) {
            if (std::optional<Bytes> flc = DeltaFLC(from, next, width, height, rules.compact)) {
                std::vector<Chunk> chunks = prefix;
                chunks.push_back({DELTA_FLC, std::move(*flc)});
                candidates.push_back(std::move(chunks));
            }
        }
        prefix.push_back({DELTA_FLI, DeltaFLI(from, next, width, height)});
        candidates.push_back(std::move(prefix));
    };
    auto smaller = [rules](const std::vector<Chunk>& a, const std::vector<Chunk>& b) {
        return RecordSize(a, rules) < RecordSize(b, rules);
    };
    if (previous) addDeltas(previous, {});
    // A whole picture costs at least a count byte and a run a line (a copy
    // every byte): when a delta is already smaller, it is not worth making
    // one, which on a large screen with a small change is most of the work.
    const auto best = [&] {
        return candidates.empty() ? SIZE_MAX : RecordSize(*std::min_element(candidates.begin(), candidates.end(), smaller), rules);
    };
    const std::size_t runsPerLine = (static_cast<std::size_t>(width) + 126) / 127;
    if (best() >= static_cast<std::size_t>(height) * (1 + (1 + pixelBytes) * runsPerLine))
        candidates.push_back({RunsOf(next, width, height, rules)});
    if (rules.compact && (!previous || !AllZero(previous, bytes))) {
        const std::vector<std::uint8_t> zero(bytes, 0);
        addDeltas(zero.data(), {{BLACK, {}}});
    }
    // FFmpeg takes FLI_COPY and DTA_COPY only as rows of a multiple of 4 bytes.
    if ((rules.compact || rowBytes % 4 == 0) && best() > bytes) candidates.push_back({CopyOf(next, bytes, rules)});
    return std::move(*std::min_element(candidates.begin(), candidates.end(), smaller));
}

Bytes FrameRecord(const std::vector<Chunk>& chunks, Rules rules) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(FrameHeaderSize + RecordSize(chunks, rules)));
    PutU16(out, 0xF1FA);
    PutU16(out, static_cast<std::uint16_t>(chunks.size()));
    out.insert(out.end(), 8, 0);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t size = PaddedChunkSize(chunks[i], i + 1 == chunks.size(), rules);
        PutU32(out, static_cast<std::uint32_t>(size));
        PutU16(out, chunks[i].type);
        out.insert(out.end(), chunks[i].payload.begin(), chunks[i].payload.end());
        out.insert(out.end(), size - ChunkHeaderSize - chunks[i].payload.size(), 0);
    }
    return out;
}

}  // namespace zoetrel::encode
