// Reads a Windows bitmap held in memory. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp {

// Uncompressed, 1, 4, 8 or 24 bits per pixel, to 0x00RRGGBB pixels, top row
// first. False, with the reason in `error` when given, for bytes it cannot read.
bool ReadBmp(const std::vector<std::uint8_t>& bytes, int* width, int* height, std::vector<std::uint32_t>* pixels,
             std::string* error);

}  // namespace zp
