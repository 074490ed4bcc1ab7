// Files whose pixels are colours, built byte by byte: each picture chunk
// type such a file may hold, one a frame, and what the reader shows of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/FlicWriter.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::testing {

struct TColourLayout {
    const char* name;
    std::uint16_t magic, depth;
    TFlicPixels pixels;
};
inline constexpr TColourLayout kColourLayouts[] = {
    {"RGB555", FLC_MAGIC, 15, TFlicPixels::RGB555},
    {"RGB565", FLX_MAGIC, 16, TFlicPixels::RGB565},
    {"BGR24", FLC_MAGIC, 24, TFlicPixels::BGR24},
};

// Pixel k of the test pattern in the layout's bytes; 16-bit ones use all 16 bits.
inline writer::Bytes ColourPixel(const TColourLayout& layout, int k) {
    const unsigned value = (static_cast<unsigned>(k) * 2654435761u) >> 7;
    writer::Bytes pixel = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    if (layout.pixels == TFlicPixels::BGR24) pixel.push_back(static_cast<std::uint8_t>(value >> 16));
    return pixel;
}

inline void Append(writer::Bytes& to, const writer::Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

inline writer::Bytes ColourPixels(const TColourLayout& layout, int first, int count) {
    writer::Bytes out;
    for (int k = first; k < first + count; ++k) Append(out, ColourPixel(layout, k));
    return out;
}

// `width` from 4 to 42 pixels, `height` at least 3. Frame by frame: a copy,
// a run-length picture, a delta of line 2, black, BYTE_RUN over bytes,
// DELTA_FLC over pixels, a palette chunk that changes nothing; the ring
// frame copies the first picture again.
inline writer::Flic ColourAnimation(const TColourLayout& layout, int width, int height) {
    const int bpp = BytesPerPixel(layout.pixels);
    writer::Flic flic;
    flic.magic = layout.magic;
    flic.depth = layout.depth;
    flic.width = static_cast<std::uint16_t>(width);
    flic.height = static_cast<std::uint16_t>(height);
    auto frame = [&](std::uint16_t type, writer::Bytes payload) {
        flic.frames.push_back({{writer::Chunk{type, std::move(payload), {}}}, {}, {}, {}});
    };
    const writer::Bytes first = ColourPixels(layout, 0, width * height);
    frame(DTA_COPY, first);
    writer::Bytes brun;  // each line: 2 literal pixels, then one pixel repeated
    for (int y = 0; y < height; ++y) {
        Append(brun, {0, 0xFE});
        Append(brun, ColourPixels(layout, 1000 + 10 * y, 2));
        brun.push_back(static_cast<std::uint8_t>(width - 2));
        Append(brun, ColourPixel(layout, 1005 + 10 * y));
    }
    frame(DTA_BRUN, brun);
    // Skip 2 lines; from column 1, 2 literal pixels, then one pixel twice.
    writer::Bytes lc = {1, 0, 0xFE, 0xFF, 2, 0, 1, 2};
    Append(lc, ColourPixels(layout, 2000, 2));
    Append(lc, {0, 0xFE});
    Append(lc, ColourPixel(layout, 2005));
    frame(DTA_LC, lc);
    frame(BLACK, {});
    writer::Bytes byteRun;  // every line's bytes as one literal
    for (int y = 0; y < height; ++y) {
        Append(byteRun, {0, static_cast<std::uint8_t>(-width * bpp)});
        Append(byteRun, ColourPixels(layout, 3000 + width * y, width));
    }
    frame(BYTE_RUN, byteRun);
    writer::Bytes deltaFlc = {1, 0, 1, 0, 0, 1};  // one line, one packet: pixel 0 of line 0
    Append(deltaFlc, ColourPixel(layout, 4000));
    frame(DELTA_FLC, deltaFlc);
    frame(COLOR_256, {1, 0, 0, 0, 9, 9, 9});
    frame(DTA_COPY, first);  // the ring frame
    return flic;
}

// The first `count` pictures the reader gives of the file, looping, as RGBA.
inline std::vector<std::vector<std::uint8_t>> ReaderPictures(const std::string& path, int count) {
    TFlicReader reader(path, TFlicReader::TReadMode::Memory, TFlicReader::TAccept::Colours);
    reader.Loop(true);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < count; ++i) {
        const TFlicFrame* frame = reader.Next();
        if (!frame) break;
        pictures.push_back(ToRGBA(*frame));
    }
    return pictures;
}

}  // namespace zoetrel::testing
