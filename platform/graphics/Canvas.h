// The canvas that controls and forms draw with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Colors.h"
#include "platform/graphics/DrawingHost.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

namespace zp {

class TBrush {
public:
    TColor Color = clWhite;
};

class TFont {
public:
    std::string Name;  // empty: the default sans font
    int Size = 8;      // points at 96 dpi
    TColor Color = clWindowText;
};

// Draws on a surface through a device context whose origin and clip follow
// the host it belongs to (a control; none for a form: the whole surface).
class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    HDC Handle() const { return handle_; }
    TBrush Brush;
    TFont Font;

    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    std::uint32_t Pixel(int x, int y) const;  // 0x00RRGGBB, canvas coordinates

    // Binds the canvas to a surface; origin and clip are asked of `host` on
    // every operation, or cover the whole surface when null.
    void Attach(TSurface* surface, const TDrawingHost* host);

private:
    HDC handle_;
};

}  // namespace zp
