// Small FLIC files of colour pixels for the commands' tests, one for each
// layout a reader meets, and their pictures as the reader converts them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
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
    {"FLC15", FLC_MAGIC, 15, TFlicPixels::RGB555},
    {"FLC16", FLC_MAGIC, 16, TFlicPixels::RGB555},
    {"FLX16", FLX_MAGIC, 16, TFlicPixels::RGB565},
    {"FLC24", FLC_MAGIC, 24, TFlicPixels::BGR24},
};

// Colour k in the layout's bytes: every channel from 0 to its top value
// over the k, each its own way.
inline writer::Bytes LayoutColour(const TColourLayout& layout, int k) {
    const int red = (k * 3 + 31) % 32, green = (k * 5) % (layout.pixels == TFlicPixels::RGB565 ? 64 : 32), blue = (k * 11 + 7) % 32;
    switch (layout.pixels) {
    case TFlicPixels::BGR24:
        return {static_cast<std::uint8_t>(blue * 8 + k % 8), static_cast<std::uint8_t>(green * 8 + 7), static_cast<std::uint8_t>(red * 8 + k % 5)};
    case TFlicPixels::RGB565: {
        const unsigned word = red << 11 | green << 5 | blue;
        return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
    }
    default: {
        const unsigned word = red << 10 | green << 5 | blue;
        return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
    }
    }
}

// Colours first, first + 1, ... for `count` pixels.
inline writer::Bytes LayoutColours(const TColourLayout& layout, int first, int count) {
    writer::Bytes out;
    for (int k = first; k < first + count; ++k) {
        const writer::Bytes colour = LayoutColour(layout, k);
        out.insert(out.end(), colour.begin(), colour.end());
    }
    return out;
}

// An even width: FFmpeg reads a DTA_COPY picture of an odd width otherwise than we do.
inline constexpr int kColourWidth = 8, kColourHeight = 5;

// 8 x 5 pixels, no ring frame, frame by frame: the picture whole; 3 pixels
// of line 2 from column 1 changed; each line 2 pixels and a run of 6; the
// `chunks` given after those.
inline writer::Flic ColourAnimation(const TColourLayout& layout, std::vector<writer::Chunk> chunks = {}) {
    writer::Flic flic;
    std::tie(flic.magic, flic.depth, flic.speed) = std::tuple(layout.magic, layout.depth, 40);
    std::tie(flic.width, flic.height) = std::pair(kColourWidth, kColourHeight);
    auto add = [&](std::uint16_t type, writer::Bytes payload) { flic.frames.push_back({{{type, std::move(payload), {}}}, {}, {}, {}}); };
    add(DTA_COPY, LayoutColours(layout, 0, kColourWidth * kColourHeight));
    writer::Bytes delta = {1, 0, 0xFE, 0xFF, 1, 0, 1, 3};  // one line; skip 2; one packet: skip 1, 3 pixels
    const writer::Bytes changed = LayoutColours(layout, 50, 3);
    delta.insert(delta.end(), changed.begin(), changed.end());
    add(DTA_LC, delta);
    writer::Bytes runs;
    for (int y = 0; y < kColourHeight; ++y) {
        const writer::Bytes literal = LayoutColours(layout, 60 + y * 2, 2), run = LayoutColour(layout, 70 + y);
        runs.insert(runs.end(), {0, 0xFE});
        runs.insert(runs.end(), literal.begin(), literal.end());
        runs.push_back(kColourWidth - 2);
        runs.insert(runs.end(), run.begin(), run.end());
    }
    add(DTA_BRUN, runs);
    for (writer::Chunk& chunk : chunks) add(chunk.type, std::move(chunk.payload));
    flic.framesField = static_cast<std::uint16_t>(flic.frames.size());
    return flic;
}

// Each picture of the file as the reader converts it: 3 bytes a pixel, R G B.
inline std::vector<std::vector<std::uint8_t>> ReaderRgb(const std::string& path) {
    TFlicReader reader(path, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
    std::vector<std::vector<std::uint8_t>> pictures;
    while (const TFlicFrame* frame = reader.Next()) {
        const std::vector<std::uint8_t> rgba = ToRGBA(*frame);
        pictures.emplace_back();
        for (std::size_t i = 0; i < rgba.size(); i += 4) pictures.back().insert(pictures.back().end(), &rgba[i], &rgba[i + 3]);
    }
    return pictures;
}

}  // namespace zoetrel::testing
