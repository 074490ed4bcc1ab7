// The 32-bit pixels that windows show.
#pragma once

#include <atomic>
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
    // Counts the changes of the pixels (paints, blits, resizes), so that a
    // painter can tell whether what it left is still there.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    void MarkChanged() { generation_.fetch_add(1, std::memory_order_acq_rel); }

private:
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace zp
