// Files whose pixels are colours, built byte by byte in the layouts of
// cli/ColourFixture.h: each picture chunk type such a file may hold, one a
// frame, and what the reader shows of them, looping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ColourFixture.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::testing {

inline void Append(writer::Bytes& to, const writer::Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// `width` from 4 to 42 pixels, `height` at least 3. Frame by frame: a copy,
// a run-length picture, a delta of line 2, black, BYTE_RUN over bytes,
// DELTA_FLC over pixels, a palette chunk that changes nothing; the ring
// frame copies the first picture again.
inline writer::Flic EveryChunkAnimation(const TColourLayout& layout, int width, int height) {
    const int bpp = BytesPerPixel(layout.pixels);
    writer::Flic flic;
    flic.magic = layout.magic;
    flic.depth = layout.depth;
    flic.width = static_cast<std::uint16_t>(width);
    flic.height = static_cast<std::uint16_t>(height);
    auto frame = [&](std::uint16_t type, writer::Bytes payload) {
        flic.frames.push_back({{writer::Chunk{type, std::move(payload), {}}}, {}, {}, {}});
    };
    const writer::Bytes first = LayoutColours(layout, 0, width * height);
    frame(DTA_COPY, first);
    writer::Bytes brun;  // each line: 2 literal pixels, then one pixel repeated
    for (int y = 0; y < height; ++y) {
        Append(brun, {0, 0xFE});
        Append(brun, LayoutColours(layout, 1000 + 10 * y, 2));
        brun.push_back(static_cast<std::uint8_t>(width - 2));
        Append(brun, LayoutColour(layout, 1005 + 10 * y));
    }
    frame(DTA_BRUN, brun);
    // Skip 2 lines; from column 1, 2 literal pixels, then one pixel twice.
    writer::Bytes lc = {1, 0, 0xFE, 0xFF, 2, 0, 1, 2};
    Append(lc, LayoutColours(layout, 2000, 2));
    Append(lc, {0, 0xFE});
    Append(lc, LayoutColour(layout, 2005));
    frame(DTA_LC, lc);
    frame(BLACK, {});
    writer::Bytes byteRun;  // every line's bytes as one literal
    for (int y = 0; y < height; ++y) {
        Append(byteRun, {0, static_cast<std::uint8_t>(-width * bpp)});
        Append(byteRun, LayoutColours(layout, 3000 + width * y, width));
    }
    frame(BYTE_RUN, byteRun);
    writer::Bytes deltaFlc = {1, 0, 1, 0, 0, 1};  // one line, one packet: pixel 0 of line 0
    Append(deltaFlc, LayoutColour(layout, 4000));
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
