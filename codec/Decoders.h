// Chunk decoders as plain functions over (payload, size, frame buffer, width,
// height). The frame buffer is width * height palette indices, top row first.
// Each returns true when its payload held everything it announced; false
// when the payload ran out (what was decoded up to there stays). No input
// makes them read past the payload or write outside the frame buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel::decode {

// What every picture chunk decoder is; DrawFrame dispatches over these.
using PictureDecoder = bool (*)(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width,
                                int height);

// The rows [First, End) of a picture that decoders wrote to, as one band;
// empty when First >= End.
struct TChangedRows {
    int First = 0;
    int End = 0;

    bool Empty() const { return First >= End; }
    void Add(int first, int end) {
        if (first >= end) return;
        if (Empty()) {
            First = first;
            End = end;
            return;
        }
        if (first < First) First = first;
        if (end > End) End = end;
    }
};

// A picture decoder that also widens `changed` by every row it may have written.
using RowTrackingDecoder = bool (*)(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width,
                                    int height, TChangedRows& changed);

bool DeltaFLC(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height);
bool DeltaFLI(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height);
// The deltas know their lines: DELTA_FLC the lines with packets or a last
// pixel, DELTA_FLI its first line and line count.
bool DeltaFLCRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  TChangedRows& changed);
bool DeltaFLIRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  TChangedRows& changed);
bool ByteRun(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height);
bool Copy(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height);
bool Black(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height);
// Pictures whose pixels are colours of `pixelBytes` bytes (2: RGB555 or
// RGB565, 3: B, G, R), width * height of them, top row first.
using ColourDecoder = bool (*)(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width,
                               int height, int pixelBytes);
// DTA_COPY and FLI_COPY: the pixels row by row.
bool ColourCopy(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height, int pixelBytes);
// DTA_BRUN: BYTE_RUN's lines in pixels: a positive count repeats one pixel, a negative one copies that many.
bool ColourByteRun(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                   int pixelBytes);
// DTA_LC and DELTA_FLC: DELTA_FLC's lines in pixels: a positive count copies that many, a negative one repeats one.
bool ColourDeltaRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                     int pixelBytes, TChangedRows& changed);
bool ColourBlack(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                 int pixelBytes);

// COLOR_256 (sixBit false) or COLOR_64 (values times 4, low 8 bits kept) into
// a 256-entry palette; entries past 255 are dropped.
bool Palette(const std::uint8_t* payload, std::size_t size, TRGB* palette, bool sixBit);

// count copies of value, low byte first.
void FillWord(std::uint8_t* dest, std::size_t count, std::uint16_t value);

// Bytes of a chunk's payload; none when the chunk holds no payload block.
inline std::size_t PayloadSize(const TChunkEntry& chunk) {
    return chunk.data && chunk.size > ChunkHeaderSize ? chunk.size - ChunkHeaderSize : 0;
}

}  // namespace zoetrel::decode
