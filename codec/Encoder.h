// The writer's chunk encoders: plain functions over pictures of width *
// height palette indices, top row first. Each payload decodes back, through
// decode/, to exactly the picture or palette it was made from, and uses only
// what the published format defines (no run past a line's end).
#pragma once

#include <cstdint>
#include <vector>

#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel::encode {

using Bytes = std::vector<std::uint8_t>;

// Payloads, without the 6-byte chunk header.
Bytes ByteRun(const std::uint8_t* picture, int width, int height);
// Both deltas are empty when nothing changed.
Bytes DeltaFLI(const std::uint8_t* previous, const std::uint8_t* next, int width, int height);
Bytes DeltaFLC(const std::uint8_t* previous, const std::uint8_t* next, int width, int height);

// What the player decodes from a palette written for the format: FLI keeps
// 6 bits per channel, rounded to the nearest.
void DecodedPalette(const TRGB* input, TRGB* decoded, bool sixBit);
// COLOR_256 or COLOR_64 payload turning `current` into `target` (both as
// decoded): one packet per run of changed entries. Empty when they are equal.
Bytes PaletteChanges(const TRGB* current, const TRGB* target, bool sixBit);

struct Chunk {
    std::uint16_t type;
    Bytes payload;
};

// The fewest bytes of chunks that turn `previous` into `next`; none when
// they are equal. Without `previous` (a file's first frame) nothing is taken
// from what the frame buffer held.
std::vector<Chunk> PictureChunks(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                                 bool fli);

// A frame record: the 16-byte header with magic 0xF1FA, then the chunks.
Bytes FrameRecord(const std::vector<Chunk>& chunks);

void PutU16(Bytes& out, std::uint16_t value);
void PutU32(Bytes& out, std::uint32_t value);

}  // namespace zoetrel::encode
