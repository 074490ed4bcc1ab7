// GDI-style objects (device contexts, DIB sections, palettes) that do real
// work on real pixels. Every object is counted so tests can see that none
// stays alive.
#pragma once

#include <cstdint>

namespace zp {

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
// 8-bit DIB sections (colour table indices) and 32-bit ones (0x00RRGGBB
// words; the top byte is not shown); *bits receives the pixel memory, rows
// padded to a multiple of 4 bytes.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits,
                         void* section, std::uint32_t offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the object it displaced
bool DeleteObject(HGDIOBJ object);             // refuses an object still selected
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
unsigned RealizePalette(HDC dc);
unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors);  // 0 for a 32-bit DIB: it has none
unsigned SetSystemPaletteUse(HDC dc, unsigned use);  // returns the previous use
unsigned GetSystemPaletteUse(HDC dc);
// Blits from a memory context holding a DIB section onto any context, clipped
// to the destination: an 8-bit DIB's pixels go through its colour table, a
// 32-bit one's are copied.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
            std::uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int sourceWidth, int sourceHeight, std::uint32_t rop);
bool GdiFlush();
// Surface contexts: narrows where later drawing lands to the rectangle (in
// the context's coordinates) until RemoveClipRect.
bool IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
bool RemoveClipRect(HDC dc);

}  // namespace zp
