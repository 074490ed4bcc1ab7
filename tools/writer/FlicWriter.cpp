/*
 * Turns an in-memory Flic into the bytes of a FLIC file, and pictures and palettes into the chunk
 * payloads that go inside one. The two halves meet only in the caller, who puts an encoder's
 * result into a Chunk with its type; Write copies payloads without looking inside. Size and count
 * overrides change just the number written, while the layout and the frame offsets follow the real
 * bytes. The encoders keep nothing between calls, so a delta needs the previous picture handed in.
 */
#include "writer/FlicWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace zoetrel::writer {
namespace {

constexpr std::uint16_t kFrameMagic = 0xF1FA;
constexpr std::uint16_t kFliMagic = 0xAF11;
constexpr std::size_t kHeaderSize = 128;

void PutU8(Bytes& out, int v) { out.push_back(static_cast<std::uint8_t>(v)); }

void PutU32At(Bytes& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 6 bytes are the chunk's own header, a 4-byte size and a 2-byte type.
std::uint32_t ChunkSize(const Chunk& chunk) { return static_cast<std::uint32_t>(chunk.payload.size() + 6); }

// Adds up what PutFrame really emits. A chunk's sizeField is ignored here, so a false chunk size
// still leaves the frame's default size true.
std::uint32_t FrameSize(const Frame& frame) {
    std::uint32_t size = 16 + static_cast<std::uint32_t>(frame.padding.size());
    for (const Chunk& chunk : frame.chunks) size += ChunkSize(chunk);
    return size;
}

void PutFrame(Bytes& out, const Frame& frame) {
    PutU32(out, frame.sizeField.value_or(FrameSize(frame)));
    PutU16(out, kFrameMagic);
    PutU16(out, frame.chunkCountField.value_or(static_cast<std::uint16_t>(frame.chunks.size())));
    // Fills the frame header up to the 16 bytes FrameSize counts: 4 + 2 + 2 + 8.
    out.insert(out.end(), 8, 0);
    for (const Chunk& chunk : frame.chunks) {
        PutU32(out, chunk.sizeField.value_or(ChunkSize(chunk)));
        PutU16(out, chunk.type);
        out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
    }
    out.insert(out.end(), frame.padding.begin(), frame.padding.end());
}

Bytes EncodePalette(const std::vector<RGB>& palette) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("a palette packet holds 1 to 256 colours");
    Bytes out;
    PutU16(out, 1);
    PutU8(out, 0);                                       // skip
    PutU8(out, static_cast<int>(palette.size() & 0xFF));  // 0 stands for 256
    for (const RGB& c : palette) out.insert(out.end(), {c.r, c.g, c.b});
    return out;
}

// The encoders walk rows through raw pointers, so this has to run before they touch a picture. The
// cast comes first so that the product is not computed in int.
void CheckPicture(const std::vector<std::uint8_t>& picture, int width, int height) {
    if (width <= 0 || height <= 0 || picture.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("picture size does not match width * height");
}

// Length of the run of equal values starting at x, at most limit.
int RunLength(const std::uint8_t* line, int x, int width, int limit) {
    int n = 1;
    while (x + n < width && n < limit && line[x + n] == line[x]) ++n;
    return n;
}

// ---- BYTE_RUN -----------------------------------------------------------

void EncodeByteRunLine(Bytes& out, const std::uint8_t* line, int width) {
    Bytes packets;
    int packetCount = 0;
    for (int x = 0; x < width; ++packetCount) {
        // A positive count is a run here and a negative one a literal, the reverse of the delta
        // packets. The count is a signed byte, so runs stop at 127 and literals at 128.
        const int run = RunLength(line, x, width, 127);
        // A run packet costs two bytes, so a mere pair gains nothing over staying among the
        // literals.
        if (run >= 3) {
            PutU8(packets, run);
            PutU8(packets, line[x]);
            x += run;
            continue;
        }
        int literal = 0;
        while (x + literal < width && literal < 128 && RunLength(line, x + literal, width, 3) < 3) ++literal;
        literal = std::max(literal, 1);
        PutU8(packets, -literal);
        packets.insert(packets.end(), line + x, line + x + literal);
        x += literal;
    }
    // The count byte is informational: decoders end a line by its width.
    PutU8(out, std::min(packetCount, 255));
    out.insert(out.end(), packets.begin(), packets.end());
}

// ---- DELTA_FLI ------------------------------------------------------------

bool LineChanged(const std::uint8_t* previous, const std::uint8_t* next, int width) {
    return !std::equal(previous, previous + width, next);
}

// One row of both pictures seen in whole units. The pointers are borrowed from the caller's
// pictures. Changed compares the two pictures; Same and Run look at the new one only, so a run may
// extend over units that did not change, which merely rewrites them with the value they have.
struct DeltaLine {
    const std::uint8_t* previous;
    const std::uint8_t* next;
    int width;  // in units (bytes for DELTA_FLI, pixel pairs for DELTA_FLC)
    int unit;   // bytes per unit

    bool Changed(int x) const { return !std::equal(previous + x * unit, previous + (x + 1) * unit, next + x * unit); }
    bool Same(int a, int b) const { return std::equal(next + a * unit, next + (a + 1) * unit, next + b * unit); }
    int Run(int x, int limit) const {
        int n = 1;
        while (x + n < width && n < limit && Same(x, x + n)) ++n;
        return n;
    }
};

// Packets of (skip in bytes, signed count, data): a positive count copies
// that many literal units, a negative one repeats one unit. Skips above 255
// are split with empty literal packets.
Bytes EncodeDeltaPackets(const DeltaLine& line, int& packetCount) {
    Bytes packets;
    packetCount = 0;
    int x = 0;
    for (;;) {
        int skip = 0;
        while (x < line.width && !line.Changed(x)) ++x, ++skip;
        // Unchanged units at the end of the line get no packet, so an unchanged line gives a count
        // of 0.
        if (x == line.width) break;
        // The skip turns from units into bytes here. With 1-byte units, 600 unchanged pixels give
        // 255 0, 255 0 and then a skip of 90 on the real packet; the fillers count as packets too.
        for (skip *= line.unit; skip > 255; skip -= 255, ++packetCount) packets.insert(packets.end(), {255, 0});
        PutU8(packets, skip);
        ++packetCount;
        const int run = line.Run(x, 128);
        if (run >= 3) {
            PutU8(packets, -run);
            packets.insert(packets.end(), line.next + x * line.unit, line.next + (x + 1) * line.unit);
            x += run;
            continue;
        }
        int literal = 0;
        // Literals end at the first unchanged unit or where a run of three starts. With 1-byte
        // units, zeros turning into 0 0 7 7 7 9 give 2 -3 7, then 0 1 9: two packets.
        while (x + literal < line.width && literal < 127 && line.Changed(x + literal) && line.Run(x + literal, 3) < 3)
            ++literal;
        literal = std::max(literal, 1);
        PutU8(packets, literal);
        packets.insert(packets.end(), line.next + x * line.unit, line.next + (x + literal) * line.unit);
        x += literal;
    }
    return packets;
}

}  // namespace

void PutU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes Write(const Flic& flic) {
    // The header's place is reserved first, as the file size and frame offsets are known only once
    // the frames are out.
    Bytes out(kHeaderSize, 0);
    out.insert(out.end(), flic.prefix.begin(), flic.prefix.end());
    const std::uint32_t oframe1 = static_cast<std::uint32_t>(out.size());
    // Stays 0 when there are fewer than two frames.
    std::uint32_t oframe2 = 0;
    for (std::size_t i = 0; i < flic.frames.size(); ++i) {
        if (i == 1) oframe2 = static_cast<std::uint32_t>(out.size());
        PutFrame(out, flic.frames[i]);
    }
    Bytes header;
    PutU32(header, flic.sizeField.value_or(static_cast<std::uint32_t>(out.size())));
    PutU16(header, flic.magic);
    // The ring frame is left out of the count: three frames are stored as 2.
    const auto frames = static_cast<std::uint16_t>(flic.frames.empty() ? 0 : flic.frames.size() - 1);
    PutU16(header, flic.framesField.value_or(frames));
    PutU16(header, flic.width);
    PutU16(header, flic.height);
    PutU16(header, flic.depth);
    PutU16(header, 0);  // flags
    PutU32(header, static_cast<std::uint32_t>(flic.speed));
    // Overwrites the first 20 of the 128 reserved bytes; the rest stay zero apart from the offsets
    // below.
    std::copy(header.begin(), header.end(), out.begin());
    if (flic.writeOffsets && flic.magic != kFliMagic) {
        PutU32At(out, 80, oframe1);
        PutU32At(out, 84, oframe2);
    }
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Writes may sit in the stream's buffer, so the state is tested after the flush; a failed open
    // shows up here as well.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// Both palette encoders give the same bytes, with no scaling or range check: the caller supplies
// 0..63 values for EncodeColor64 and picks the matching chunk type.
Bytes EncodeColor256(const std::vector<RGB>& palette) { return EncodePalette(palette); }
Bytes EncodeColor64(const std::vector<RGB>& palette) { return EncodePalette(palette); }

Bytes EncodeByteRun(const std::vector<std::uint8_t>& picture, int width, int height) {
    CheckPicture(picture, width, height);
    Bytes out;
    for (int y = 0; y < height; ++y) EncodeByteRunLine(out, picture.data() + static_cast<std::size_t>(y) * width, width);
    return out;
}

Bytes EncodeDeltaFLI(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& next, int width, int height) {
    CheckPicture(previous, width, height);
    CheckPicture(next, width, height);
    auto row = [width](const std::vector<std::uint8_t>& p, int y) { return p.data() + static_cast<std::size_t>(y) * width; };
    int first = 0, last = height - 1;
    while (first < height && !LineChanged(row(previous, first), row(next, first), width)) ++first;
    while (last > first && !LineChanged(row(previous, last), row(next, last), width)) --last;
    Bytes out;
    if (first == height) {
        PutU16(out, 0);
        PutU16(out, 0);
        return out;
    }
    PutU16(out, static_cast<std::uint16_t>(first));
    PutU16(out, static_cast<std::uint16_t>(last - first + 1));
    for (int y = first; y <= last; ++y) {
        int packetCount = 0;
        Bytes packets = EncodeDeltaPackets({row(previous, y), row(next, y), width, 1}, packetCount);
        // The count is stored in one byte, so a larger one would wrap and lose its packets.
        if (packetCount > 255) throw std::invalid_argument("DELTA_FLI line needs more than 255 packets");
        PutU8(out, packetCount);
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
}

Bytes EncodeDeltaFLC(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& next, int width, int height) {
    CheckPicture(previous, width, height);
    CheckPicture(next, width, height);
    // Kept apart from the result because the line count precedes it.
    Bytes lines;
    int lineCount = 0, skippedLines = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* before = previous.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* after = next.data() + static_cast<std::size_t>(y) * width;
        if (!LineChanged(before, after, width)) {
            ++skippedLines;
            continue;
        }
        // Skipped lines are written as a negative word just before the next changed line, so those
        // at the bottom are never written. Capping at 16384 keeps the top two bits set, which
        // tells a skip from the last-pixel word, whose top bits are 10. 3 lines give 0xFFFD; 20000
        // give 0xC000, then 0xF1E0.
        for (; skippedLines > 0; skippedLines -= std::min(skippedLines, 16384))
            PutU16(lines, static_cast<std::uint16_t>(-std::min(skippedLines, 16384)));
        // An odd width's last pixel has no word of its own.
        if (width % 2 && before[width - 1] != after[width - 1]) PutU16(lines, static_cast<std::uint16_t>(0x8000 | after[width - 1]));
        int packetCount = 0;
        Bytes packets = EncodeDeltaPackets({before, after, width / 2, 2}, packetCount);
        // Written even when it is 0, as on a line where only an odd last pixel changed.
        PutU16(lines, static_cast<std::uint16_t>(packetCount));
        lines.insert(lines.end(), packets.begin(), packets.end());
        // Counts the lines that carry packets, not the skipped ones.
        ++lineCount;
    }
    Bytes out;
    PutU16(out, static_cast<std::uint16_t>(lineCount));
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

}  // namespace zoetrel::writer
