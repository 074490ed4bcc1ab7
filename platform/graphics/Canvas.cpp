// The canvas draws through its surface context, so every operation lands at
// the control's current position and stays inside its bounds.
#include "platform/graphics/Canvas.h"

#include <algorithm>

#include "platform/graphics/SurfaceDC.h"
#include "platform/graphics/Text.h"

namespace zp {
namespace {

// 64-bit so that extreme rectangles clip instead of overflowing.
void Fill(const detail::TDrawTarget& target, const TRect& rect, std::uint32_t pixel) {
    auto x0 = static_cast<int>(std::max<std::int64_t>(std::int64_t{target.originX} + rect.Left, target.clip.Left));
    auto x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{target.originX} + rect.Right, target.clip.Right));
    auto y0 = static_cast<int>(std::max<std::int64_t>(std::int64_t{target.originY} + rect.Top, target.clip.Top));
    auto y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{target.originY} + rect.Bottom, target.clip.Bottom));
    // std::fill needs a first that is not past its last, so a span clipped to nothing must leave
    // here; an empty row range simply skips the loop.
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) std::fill(target.surface->Row(y) + x0, target.surface->Row(y) + x1, pixel);
}

}  // namespace

// The context starts without a surface, so drawing does nothing and Pixel returns 0 until Attach
// supplies one.
TCanvas::TCanvas() : handle_(detail::CreateSurfaceDC()) {}

// Frees only the context; the attached surface and host are borrowed and stay untouched.
TCanvas::~TCanvas() { DeleteDC(handle_); }

void TCanvas::Attach(TSurface* surface, const TDrawingHost* host) { detail::AttachSurfaceDC(handle_, surface, host); }

void TCanvas::FillRect(const TRect& rect) {
    detail::TDrawTarget target;
    // The target is fetched anew on each call, so a moved host or a changed clip takes effect with
    // the next operation.
    if (!detail::DrawTargetOf(handle_, target)) return;
    Fill(target, rect, ColorToPixel(Brush.Color));
    detail::SurfacePainted(*target.surface);
}

// One pixel wide, inside the rectangle, in the brush colour.
void TCanvas::FrameRect(const TRect& rect) {
    detail::TDrawTarget target;
    if (!detail::DrawTargetOf(handle_, target) || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    std::uint32_t pixel = ColorToPixel(Brush.Color);
    // The edges are half-open strips: {0, 0, 10, 5} paints rows 0 and 4 and columns 0 and 9.
    // Corners are written twice in the same colour, and a rectangle one pixel wide just repeats
    // its column.
    Fill(target, {rect.Left, rect.Top, rect.Right, rect.Top + 1}, pixel);
    Fill(target, {rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, pixel);
    Fill(target, {rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, pixel);
    Fill(target, {rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, pixel);
    detail::SurfacePainted(*target.surface);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    detail::TDrawTarget target;
    if (!detail::DrawTargetOf(handle_, target)) return;
    text::Draw(*target.surface, target.originX + x, target.originY + y, target.clip, Font, Brush.Color, text);
    detail::SurfacePainted(*target.surface);
}

// Needs only Font, so it works before a surface is attached.
int TCanvas::TextWidth(const std::string& text) { return text::Measure(Font, text).width; }

int TCanvas::TextHeight(const std::string& text) { return text::Measure(Font, text).height; }

std::uint32_t TCanvas::Pixel(int x, int y) const {
    detail::TDrawTarget target;
    if (!detail::DrawTargetOf(handle_, target)) return 0;
    std::int64_t sx = std::int64_t{target.originX} + x, sy = std::int64_t{target.originY} + y;
    const TRect& c = target.clip;
    // Tested in 64 bits, so the casts below keep the value. With originX and clip.Left at 100, x =
    // -1 gives 99 and returns 0, which is also what a black pixel returns.
    bool inside = sx >= c.Left && sx < c.Right && sy >= c.Top && sy < c.Bottom;
    return inside ? target.surface->Pixel(static_cast<int>(sx), static_cast<int>(sy)) : 0;
}

}  // namespace zp
