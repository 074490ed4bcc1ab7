// The writer's chunk encoders: plain functions over pictures of width *
// height palette indices or colours (pixelBytes bytes each), top row first. Each payload decodes back, through
// the decoders, to exactly the picture or palette it was made from, and uses
// only what the published format defines (no run past a line's end).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel::encode {

using Bytes = std::vector<std::uint8_t>;

// Payloads, without the 6-byte chunk header.
Bytes ByteRun(const std::uint8_t* picture, int width, int height);
// Both deltas are empty when nothing changed.
Bytes DeltaFLI(const std::uint8_t* previous, const std::uint8_t* next, int width, int height);
// DELTA_FLC may set a line's last pixel with its own word (0x80xx) where
// that is smaller; FFmpeg and GIMP each put that pixel elsewhere. Without the
// word a 1-pixel-wide line cannot change: there is no payload (nullopt).
std::optional<Bytes> DeltaFLC(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                              bool lastPixelWord);
// DTA_BRUN and DTA_LC: BYTE_RUN and DELTA_FLC counting pixels of 2 or 3
// bytes. DTA_LC is empty when nothing changed.
Bytes ColourByteRun(const std::uint8_t* picture, int width, int height, int pixelBytes);
Bytes ColourDelta(const std::uint8_t* previous, const std::uint8_t* next, int width, int height, int pixelBytes);

// What the player decodes from a palette written for the format: FLI keeps
// 6 bits per channel, rounded to the nearest.
void DecodedPalette(const TRGB* input, TRGB* decoded, bool sixBit);
// COLOR_256 or COLOR_64 payload turning `current` into `target` (both as
// decoded): one packet per run of changed entries. Empty when they are equal.
Bytes PaletteChanges(const TRGB* current, const TRGB* target, bool sixBit);
// All 256 entries in one packet, for readers that start from a palette of
// their own rather than from black.
Bytes WholePalette(const TRGB* target, bool sixBit);

struct Chunk {
    std::uint16_t type;
    Bytes payload;
};

// What the chunks may be: the file's kind and pixels, and whether only our
// own reader has to decode them (compact) or FFmpeg, Pillow and GIMP as
// well. Those need one picture chunk in every record (a delta of no lines
// where nothing changed), no FLI_COPY or DTA_COPY unless a row is a multiple
// of 4 bytes, no last-pixel word, and every chunk padded as FrameRecord does.
// Colour pictures take the DTA chunks and BLACK, and no palette.
struct Rules {
    bool fli = false;
    bool compact = false;
    TFlicPixels pixels = TFlicPixels::Indexed8;
};

// The fewest bytes of chunks that turn `previous` into `next` (as the record
// pads them). Without `previous` (a file's first frame) nothing is taken
// from what the frame buffer held.
std::vector<Chunk> PictureChunks(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                                 Rules rules);

// A frame record: the 16-byte header with magic 0xF1FA, then the chunks.
// Unless compact, every chunk is padded to an even size and the last to at
// least 10 bytes, which some readers need to go on to the next record.
Bytes FrameRecord(const std::vector<Chunk>& chunks, Rules rules);
// The bytes a chunk takes in such a record, its header included.
std::size_t PaddedChunkSize(const Chunk& chunk, bool last, Rules rules);

void PutU16(Bytes& out, std::uint16_t value);
void PutU32(Bytes& out, std::uint32_t value);

}  // namespace zoetrel::encode
