// The 32-bit pixels that windows show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

// A form's client area: 32-bit pixels 0x00RRGGBB, top row first.
class TSurface {
public:
    TSurface(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    std::uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
    void Resize(int width, int height);

private:
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace zp
