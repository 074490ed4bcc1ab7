// Surfaces, and who is told when their pixels change.
#include "platform/graphics/Surface.h"

#include <algorithm>
#include <atomic>

#include "platform/graphics/SurfaceDC.h"

namespace zp {
namespace {

// Keeps pixel storage in step with the stored size, negative dimensions counting as zero, and
// reports paints. SurfacePainted advances the generation before it calls the one handler, if set,
// so the handler already sees the new count.
std::size_t PixelCount(int width, int height) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
}

}  // namespace

TSurface::TSurface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(PixelCount(width, height), 0) {}

void TSurface::Resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // assign zeroes every element; a plain resize would keep old pixels, misplaced under the new
    // row width.
    pixels_.assign(PixelCount(width_, height_), 0);
    MarkChanged();
}

namespace detail {
namespace {

std::atomic<TSurfacePaintedHandler> gSurfacePainted{nullptr};

}  // namespace

void SetSurfacePaintedHandler(TSurfacePaintedHandler handler) { gSurfacePainted.store(handler); }

void SurfacePainted(TSurface& surface) {
    surface.MarkChanged();
    if (TSurfacePaintedHandler handler = gSurfacePainted.load()) handler(surface);
}

}  // namespace detail

}  // namespace zp
