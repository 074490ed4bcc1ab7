// Builds FLIC files byte by byte, for tests that need exact layouts, chunk
// types of their choosing or broken files, and chunk payloads for the
// decoder benchmarks. Every size and count can be overridden. Animations that
// only need to be well formed are written with TFlicWriter instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zoetrel::writer {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::uint16_t type = 0;
    Bytes payload;
    std::optional<std::uint32_t> sizeField;  // written instead of payload + 6
};

struct Frame {
    std::vector<Chunk> chunks;
    std::optional<std::uint32_t> sizeField;      // written instead of the true size
    std::optional<std::uint16_t> chunkCountField;
    Bytes padding;  // bytes after the chunks, counted in the true size
};

struct Flic {
    std::uint16_t magic = 0xAF12;
    std::uint16_t width = 0, height = 0;
    std::int32_t speed = 0;  // as stored (FLI: 1/70 s)
    std::uint16_t depth = 8;
    std::optional<std::uint16_t> framesField;  // default: frames.size() - 1 (last one is the ring)
    std::optional<std::uint32_t> sizeField;
    Bytes prefix;  // bytes between the header and the first frame (FLC oframe1 > 128)
    std::vector<Frame> frames;  // file order, ring frame last
    bool writeOffsets = true;   // FLC: oframe1/oframe2 filled in; FLI: always 0
};

Bytes Write(const Flic& flic);
void WriteFile(const std::string& path, const Bytes& bytes);

// Little-endian helpers for hand-made payloads.
void PutU16(Bytes& out, std::uint16_t v);
void PutU32(Bytes& out, std::uint32_t v);

struct RGB {
    std::uint8_t r, g, b;
};
// Chunk payload encoders. Pictures are width * height indices, top row first.
Bytes EncodeColor256(const std::vector<RGB>& palette);  // one packet, all entries given
Bytes EncodeColor64(const std::vector<RGB>& palette);   // values 0..63
Bytes EncodeByteRun(const std::vector<std::uint8_t>& picture, int width, int height);
Bytes EncodeDeltaFLI(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& next, int width, int height);
Bytes EncodeDeltaFLC(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& next, int width, int height);

}  // namespace zoetrel::writer
