#include "png/RgbPng.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace zoetrel::png {

std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Asked once for the size, then written into a buffer of that size.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr)) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb, 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    const std::vector<std::uint8_t> bytes = EncodeRgbPng(rgb, width, height);
    if (bytes.empty()) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace zoetrel::png
