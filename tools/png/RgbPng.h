// PNG pictures in and out: RGB files for the command's exports and the tests'
// pictures of mismatched frames, palettised files for the tests, and reading
// any PNG for `zoetrel make`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoetrel::png {

// width * height * 3 bytes, R G B per pixel, top row first. False when the
// size is empty or the file cannot be written.
bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height);
// The same picture as a PNG file's bytes; empty when the size is empty or
// the encoder fails.
std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* rgb, int width, int height);

using Colour = std::array<std::uint8_t, 3>;  // R G B

// width * height indices into 1 to 256 colours; `alpha`, when given, is the
// tRNS of the first entries.
bool WriteIndexedPng(const std::string& path, const std::uint8_t* indices, int width, int height,
                     const std::vector<Colour>& palette, const std::vector<std::uint8_t>& alpha = {});
// width * height * 4 bytes, R G B A per pixel.
bool WriteRgbaPng(const std::string& path, const std::uint8_t* rgba, int width, int height);

struct Picture {
    int width = 0, height = 0;
    bool indexed = false;
    // Indexed: width * height palette indices. Otherwise R G B A per pixel.
    std::vector<std::uint8_t> pixels;
    std::vector<Colour> palette;      // indexed only: the file's PLTE entries
    std::vector<std::uint8_t> alpha;  // indexed only: tRNS, one per entry it names (the rest are opaque)
};

// What the IHDR chunk says, read without decoding anything.
struct Header {
    int width = 0, height = 0;
    bool indexed = false;
};

// Throws std::runtime_error with the reason when the bytes do not start like
// a PNG file ("not a PNG picture", "the file ends inside its header").
Header ReadPngHeader(const std::uint8_t* bytes, std::size_t size);

// Any PNG colour type and depth; 16-bit channels are cut to 8, grey becomes
// RGB, an RGB or grey tRNS becomes alpha. Sides above maxSide are refused.
// Throws std::runtime_error with the reason when the file cannot be read or
// is no PNG.
Picture ReadPng(const std::string& path, int maxSide);
Picture DecodePng(const std::uint8_t* bytes, std::size_t size, int maxSide);

}  // namespace zoetrel::png
