// The plumbing between surface contexts, the canvas and the layer above that
// presents surfaces. Internal to the platform layer.
#pragma once

#include "platform/graphics/DrawingHost.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

namespace zp::detail {

// Where a surface context draws: its origin and clip in surface coordinates,
// taken from its host now.
struct TDrawTarget {
    TSurface* surface = nullptr;
    int originX = 0, originY = 0;
    TRect clip{0, 0, 0, 0};
};
HDC CreateSurfaceDC();
void AttachSurfaceDC(HDC dc, TSurface* surface, const TDrawingHost* host);
bool DrawTargetOf(HDC dc, TDrawTarget& target);  // false: no live, attached surface context

// Told after pixels of a surface changed, so that the window showing it can
// be presented. One for the process, installed by the user-interface layer.
using TSurfacePaintedHandler = void (*)(TSurface& surface);
void SetSurfacePaintedHandler(TSurfacePaintedHandler handler);
void SurfacePainted(TSurface& surface);

}  // namespace zp::detail
