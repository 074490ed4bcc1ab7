// RGB pictures to PNG files, for the command's exports and the tests'
// pictures of mismatched frames.
#pragma once

#include <cstdint>
#include <string>

namespace zoetrel::png {

// width * height * 3 bytes, R G B per pixel, top row first. False when the
// size is empty or the file cannot be written.
bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height);

}  // namespace zoetrel::png
