// Blits from 8-bit DIB sections onto surfaces: each pixel goes through the
// DIB's colour table, clipped to the destination, stretched nearest-neighbour.
#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/SurfaceDC.h"

namespace zp {
namespace {

struct TBlit {
    int x, y, width, height;        // destination, in the context's coordinates
    int sx, sy, sWidth, sHeight;    // source rectangle in the DIB
};

// Source index for each visible destination offset (from `first`, `count`
// of them), or -1 outside the DIB; nearest neighbour in 64-bit arithmetic.
std::vector<int> SourceIndices(std::int64_t first, int count, int sourceStart, int sourceLength, int destLength,
                               int limit) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int d = 0; d < count; ++d) {
        std::int64_t s = sourceStart + (first + d) * sourceLength / destLength;
        indices[static_cast<std::size_t>(d)] = s >= 0 && s < limit ? static_cast<int>(s) : -1;
    }
    return indices;
}

std::array<std::uint32_t, 256> PixelTable(const GdiBitmap& bitmap) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RGBQUAD& c = bitmap.colors[i];
        table[i] = (std::uint32_t{c.rgbRed} << 16) | (std::uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
    }
    return table;
}

// The row and the table cannot overlap the surface: telling the compiler so
// keeps it from reloading them after every store.
void ConvertRow(const std::uint8_t* __restrict from, std::uint32_t* __restrict to, int width,
                const std::uint32_t* __restrict pixels) {
    for (int column = 0; column < width; ++column) to[column] = pixels[from[column]];
}

void Transfer(const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    // 64-bit: positions and sizes come from callers and may be extreme.
    std::int64_t left = std::int64_t{target.originX} + blit.x, top = std::int64_t{target.originY} + blit.y;
    std::int64_t x0 = std::max<std::int64_t>(left, target.clip.Left);
    std::int64_t x1 = std::min<std::int64_t>(left + blit.width, target.clip.Right);
    std::int64_t y0 = std::max<std::int64_t>(top, target.clip.Top);
    std::int64_t y1 = std::min<std::int64_t>(top + blit.height, target.clip.Bottom);
    if (x1 <= x0 || y1 <= y0) return;
    auto width = static_cast<int>(x1 - x0), height = static_cast<int>(y1 - y0);
    std::vector<int> columns = SourceIndices(x0 - left, width, blit.sx, blit.sWidth, blit.width, source.width);
    std::vector<int> rows = SourceIndices(y0 - top, height, blit.sy, blit.sHeight, blit.height, source.height);
    std::array<std::uint32_t, 256> pixels = PixelTable(source);
    // A 1:1 blit reads each row straight through, without the column table.
    const bool straight = columns.front() >= 0 && columns.back() - columns.front() == width - 1;
    for (int row = 0; row < height; ++row) {
        if (rows[static_cast<std::size_t>(row)] < 0) continue;
        const std::uint8_t* from = source.Row(rows[static_cast<std::size_t>(row)]);
        std::uint32_t* to = target.surface->Row(static_cast<int>(y0) + row) + x0;
        if (straight) {
            ConvertRow(from + columns.front(), to, width, pixels.data());
            continue;
        }
        for (int column = 0; column < width; ++column) {
            int index = columns[static_cast<std::size_t>(column)];
            if (index >= 0) to[column] = pixels[from[index]];
        }
    }
}

bool Blit(HDC dest, HDC source, const TBlit& blit, std::uint32_t rop) {
    if (rop != SRCCOPY || blit.width < 0 || blit.height < 0 || blit.sWidth < 0 || blit.sHeight < 0) return false;
    TSurface* painted = nullptr;
    {
        TGdiTable& table = GdiTable();
        std::lock_guard<std::mutex> hold(table.lock);
        GdiDC* to = LiveDC(table, dest);
        GdiDC* from = LiveDC(table, source);
        if (!to || !from || !to->isSurface || !to->surface || from->isSurface) return false;
        if (from->bitmap == &table.stockBitmap) return false;
        if (blit.width == 0 || blit.height == 0 || blit.sWidth == 0 || blit.sHeight == 0) return true;
        Transfer(*from->bitmap, TargetOf(*to), blit);
        painted = to->surface;
    }
    detail::SurfacePainted(*painted);
    return true;
}

}  // namespace

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop) {
    return Blit(dest, source, {x, y, width, height, sx, sy, width, height}, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, std::uint32_t rop) {
    return Blit(dest, source, {x, y, width, height, sx, sy, sourceWidth, sourceHeight}, rop);
}

// Every call completes at once; there is no batch to flush.
bool GdiFlush() { return true; }

}  // namespace zp
