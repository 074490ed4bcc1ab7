// Bitmap resources that packages embed, looked up by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zp {

// Registers a copy of a package's bitmap (Windows .bmp bytes) under `name`.
void RegisterBitmapResource(const std::string& name, const unsigned char* data, std::size_t size);
// Decodes the named resource (uncompressed, 1, 4, 8 or 24 bits per pixel) to
// 0x00RRGGBB pixels, top row first. False when there is none, or, with the
// reason in `error`, when its bytes are not a bitmap it can read.
bool FindBitmapResource(const std::string& name, int* width, int* height, std::vector<std::uint32_t>* pixels,
                        std::string* error = nullptr);

}  // namespace zp
