/*
 * Walks a frame record's chunks in order and lets each one change the picture or palette in place.
 * Indexed pictures look up a decoder by chunk type, while colour pictures take a separate path
 * with its own switch. Both paths gather the touched rows in the returned result and keep a
 * running file offset, so that a type without a decoder can be reported with its place. The
 * decoders' success flags are dropped: a chunk that ends early keeps what it drew, and the next
 * one still runs.
 */
#include "codec/ApplyRecord.h"

namespace zoetrel {
namespace {

// A decoder that paints the whole picture changes every row.
template <decode::PictureDecoder decoder>
bool WholePicture(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  decode::TChangedRows& changed) {
    // Marked before decoding and whatever the outcome, since a payload that ends early may already
    // have written some rows.
    changed.Add(0, height);
    return decoder(payload, size, frame, width, height);
}

// The decoder of a picture chunk type; null for every other type.
decode::RowTrackingDecoder PictureDecoderFor(std::uint16_t type) {
    // Null is no error: ApplyRecord goes on to test the palette types, then the unknown handler.
    switch (type) {
    case DELTA_FLC: return decode::DeltaFLCRows;
    case DELTA_FLI: return decode::DeltaFLIRows;
    case BYTE_RUN: return WholePicture<decode::ByteRun>;
    case FLI_COPY: return WholePicture<decode::Copy>;
    case BLACK: return WholePicture<decode::Black>;
    default: return nullptr;
    }
}

// BYTE_RUN over a colour picture's rows of bytes.
bool ByteRunOverBytes(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                      int pixelBytes) {
    // The run counts are bytes here, so a line of 320 three-byte pixels is decoded as one of 960
    // bytes.
    return decode::ByteRun(payload, size, picture, width * pixelBytes, height);
}

// Applies a colour picture chunk; false for a type that is none.
bool ApplyColourChunk(const TChunkEntry& chunk, std::uint8_t* picture, int width, int height, int pixelBytes,
                      decode::TChangedRows& rows) {
    const std::size_t size = decode::PayloadSize(chunk);
    // Delta decoders add just the rows they touch, so this branch returns before the whole picture
    // is marked below.
    if (chunk.type == DELTA_FLC || chunk.type == DTA_LC) {
        decode::ColourDeltaRows(chunk.data, size, picture, width, height, pixelBytes, rows);
        return true;
    }
    decode::ColourDecoder decoder = nullptr;
    switch (chunk.type) {
    case FLI_COPY:
    case DTA_COPY: decoder = decode::ColourCopy; break;
    case BYTE_RUN: decoder = ByteRunOverBytes; break;
    case DTA_BRUN: decoder = decode::ColourByteRun; break;
    case BLACK: decoder = decode::ColourBlack; break;
    default: return false;
    }
    rows.Add(0, height);
    decoder(chunk.data, size, picture, width, height, pixelBytes);
    return true;
}

TAppliedRecord ApplyColourRecord(const TFrameRecord& record, std::uint8_t* picture, int width, int height,
                                 int pixelBytes, const TUnknownChunkHandler& unknown, TRecordPlace place) {
    TAppliedRecord applied;
    // An unknown place stays -1 for the whole record; otherwise the first chunk starts right after
    // the frame header.
    std::int64_t offset = place.Offset < 0 ? -1 : place.Offset + static_cast<std::int64_t>(FrameHeaderSize);
    for (const TChunkEntry& chunk : record.chunks) {
        // Palette and stamp chunks count as known but do nothing here, so PaletteChanged stays
        // false.
        const bool known = ApplyColourChunk(chunk, picture, width, height, pixelBytes, applied.Rows) ||
                           chunk.type == COLOR_256 || chunk.type == COLOR_64 || chunk.type == PSTAMP;
        if (!known && unknown) unknown({chunk.type, place.Record, offset});
        if (offset >= 0) offset += chunk.size;
    }
    return applied;
}

}  // namespace

TAppliedRecord ApplyRecord(const TFrameRecord& record, std::span<std::uint8_t> picture, int width, int height,
                           std::span<TRGB, 256> palette, const TUnknownChunkHandler& unknown, TRecordPlace place,
                           TFlicPixels pixels) {
    TAppliedRecord applied;
    const int pixelBytes = BytesPerPixel(pixels);
    // Too small a picture is a caller's fault; nothing is written to it.
    if (picture.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixelBytes) return applied;
    // Comes after the size check, which thereby covers the colour path too.
    if (pixels != TFlicPixels::Indexed8)
        return ApplyColourRecord(record, picture.data(), width, height, pixelBytes, unknown, place);
    std::int64_t offset = place.Offset < 0 ? -1 : place.Offset + static_cast<std::int64_t>(FrameHeaderSize);
    for (const TChunkEntry& chunk : record.chunks) {
        if (decode::RowTrackingDecoder decoder = PictureDecoderFor(chunk.type)) {
            decoder(chunk.data, decode::PayloadSize(chunk), picture.data(), width, height, applied.Rows);
        } else if (chunk.type == COLOR_256 || chunk.type == COLOR_64) {
            // With COLOR_64 each channel is multiplied by 4, so 63 becomes 252.
            decode::Palette(chunk.data, decode::PayloadSize(chunk), palette.data(), chunk.type == COLOR_64);
            applied.PaletteChanged = true;
        } else if (chunk.type != PSTAMP && unknown) {
            unknown({chunk.type, place.Record, offset});
        }
        // Skipped and unknown chunks advance it too, or every later offset would be off.
        if (offset >= 0) offset += chunk.size;
    }
    return applied;
}

}  // namespace zoetrel
