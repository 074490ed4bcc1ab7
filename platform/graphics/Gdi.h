// Colours, a 32-bit surface, GDI-style objects (device contexts, DIB sections,
// palettes) that do real work on real pixels, and the canvas that controls
// draw with. Every object is counted so tests can see that none stays alive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp {

// 0x00BBGGRR; values with the top bit set name a system colour.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clScrollBar = TColor(0x80000000u | 0);
constexpr TColor clBackground = TColor(0x80000000u | 1);
constexpr TColor clWindow = TColor(0x80000000u | 5);
constexpr TColor clWindowText = TColor(0x80000000u | 8);
constexpr TColor clBtnFace = TColor(0x80000000u | 15);
constexpr TColor clBtnText = TColor(0x80000000u | 18);
// Resolves a system colour to its RGB value (0x00BBGGRR).
TColor ColorToRGB(TColor color);
// 0x00RRGGBB as stored in surfaces.
std::uint32_t ColorToPixel(TColor color);

struct TRect {
    int Left, Top, Right, Bottom;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }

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

// ---- GDI-style objects -----------------------------------------------------
class TControl;
struct GdiObject;
struct GdiDC;
struct GdiBitmap;
struct GdiPalette;
using HGDIOBJ = GdiObject*;
using HDC = GdiDC*;
using HBITMAP = GdiBitmap*;
using HPALETTE = GdiPalette*;

struct RGBQUAD {
    std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct PALETTEENTRY {
    std::uint8_t peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    std::uint16_t palVersion;
    std::uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[256];
};
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // negative: top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

constexpr std::uint32_t BI_RGB = 0;
constexpr unsigned DIB_RGB_COLORS = 0;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr unsigned SYSPAL_ERROR = 0;
constexpr unsigned SYSPAL_STATIC = 1;
constexpr unsigned SYSPAL_NOSTATIC = 2;

// nullptr stands for the screen.
// Bitmaps and palettes are GDI objects; these hand them to the calls that
// take any object (SelectObject, DeleteObject).
HGDIOBJ AsObject(HBITMAP bitmap);
HGDIOBJ AsObject(HPALETTE palette);

HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// 8-bit DIB sections only (the component's need); *bits receives the pixel
// memory, rows padded to a multiple of 4 bytes.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits,
                         void* section, std::uint32_t offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the object it displaced
bool DeleteObject(HGDIOBJ object);             // refuses an object still selected
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
unsigned RealizePalette(HDC dc);
unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors);
unsigned SetSystemPaletteUse(HDC dc, unsigned use);  // returns the previous use
unsigned GetSystemPaletteUse(HDC dc);
// Blits from a memory context holding a DIB section onto any context; pixels
// go through the DIB's colour table, clipped to the destination.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
            std::uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int sourceWidth, int sourceHeight, std::uint32_t rop);
bool GdiFlush();

// Counts of live objects, for leak checks. A canvas's own context belongs to
// its window (as a window's display context does) and is not counted.
struct TGdiCounts {
    int contexts, bitmaps, palettes;
    int Total() const { return contexts + bitmaps + palettes; }
};
TGdiCounts LiveGdiObjects();

// What is selected into a context (for tests and the canvas).
HPALETTE CurrentPalette(HDC dc);
HBITMAP CurrentBitmap(HDC dc);

// The platform's own plumbing between contexts, canvases and forms.
namespace detail {
// Where a surface context draws: its origin and clip in surface coordinates,
// taken from its control now.
struct TDrawTarget {
    TSurface* surface = nullptr;
    int originX = 0, originY = 0;
    TRect clip{0, 0, 0, 0};
};
HDC CreateSurfaceDC();
void AttachSurfaceDC(HDC dc, TSurface* surface, const TControl* owner);
bool DrawTargetOf(HDC dc, TDrawTarget& target);  // false: no live, attached surface context
// After pixels of a surface changed: presents its form now (user-interface
// thread, outside a repaint) or marks it for the next ProcessMessages.
void SurfacePainted(TSurface& surface);
// Paints inside a batch are presented once, when the thread's outermost
// batch ends.
class TPaintBatch {
public:
    TPaintBatch();
    ~TPaintBatch();
    TPaintBatch(const TPaintBatch&) = delete;
    TPaintBatch& operator=(const TPaintBatch&) = delete;
};
}  // namespace detail

// ---- canvas ------------------------------------------------------------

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
// the control it belongs to (or the whole surface for a form).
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

    // Binds the canvas to a surface; origin and clip are asked of `owner`
    // (a control) on every operation, or cover the whole surface when null.
    void Attach(TSurface* surface, const TControl* owner);

private:
    HDC handle_;
};

}  // namespace zp
