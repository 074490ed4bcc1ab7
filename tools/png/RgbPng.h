// RGB pictures to PNG, for the command's exports and the tests' pictures of
// mismatched frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoetrel::png {

// width * height * 3 bytes, R G B per pixel, top row first, as a PNG file's
// bytes; empty when the size is empty or the encoder fails.
std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* rgb, int width, int height);

// The same written to `path`. False when the size is empty or the file
// cannot be written.
bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height);

}  // namespace zoetrel::png
