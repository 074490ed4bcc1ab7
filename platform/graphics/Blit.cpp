// Blits from DIB sections onto surfaces: each pixel of an 8-bit DIB goes
// through its colour table (by the conversion kernels), a 32-bit DIB's
// pixels are copied; clipped to the destination, stretched nearest-neighbour.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/PixelConvert.h"
#include "platform/graphics/SurfaceDC.h"
#include "platform/runtime/Clones.h"

namespace zp {
namespace {

struct TBlit {
    int x, y, width, height;        // destination, in the context's coordinates
    int sx, sy, sWidth, sHeight;    // source rectangle in the DIB
};

// Source index for each visible destination offset (from `first` >= 0,
// `count` of them), or -1 outside the DIB: sourceStart + (first + d) *
// sourceLength / destLength, nearest neighbour in 64-bit arithmetic, stepped
// with the remainder instead of a division per index. The indices never
// decrease, so those inside the DIB are one stretch.
void SourceIndices(std::vector<std::int32_t>& indices, std::int64_t first, int count, int sourceStart,
                   int sourceLength, int destLength, int limit) {
    indices.resize(static_cast<std::size_t>(count));
    std::int32_t* const out = indices.data();
    if (sourceLength == destLength) {  // 1:1, the usual blit
        const std::int64_t start = sourceStart + first;
        for (int d = 0; d < count; ++d) {
            const std::int64_t s = start + d;
            out[d] = s >= 0 && s < limit ? static_cast<std::int32_t>(s) : -1;
        }
        return;
    }
    const std::int64_t step = sourceLength / destLength, stepRemainder = sourceLength % destLength;
    std::int64_t offset = first * sourceLength / destLength, remainder = first * sourceLength % destLength;
    for (int d = 0; d < count; ++d) {
        const std::int64_t s = sourceStart + offset;
        out[d] = s >= 0 && s < limit ? static_cast<std::int32_t>(s) : -1;
        offset += step;
        remainder += stepRemainder;
        if (remainder >= destLength) {
            remainder -= destLength;
            ++offset;
        }
    }
}

// The stretch of `indices` that lies inside the DIB, as [begin, end).
std::pair<std::size_t, std::size_t> Inside(const std::vector<std::int32_t>& indices) {
    std::size_t begin = 0, end = indices.size();
    while (begin < end && indices[begin] < 0) ++begin;
    while (end > begin && indices[end - 1] < 0) --end;
    return {begin, end};
}

std::ptrdiff_t RowStep(const GdiBitmap& bitmap) {
    const auto stride = static_cast<std::ptrdiff_t>(bitmap.stride);
    return bitmap.topDown ? stride : -stride;
}

// Where a blit lands, clipped, and which DIB row and column each of its
// pixels comes from. Kept per thread, so a blit per frame allocates nothing.
struct TBlitMap {
    std::int64_t x0 = 0, y0 = 0;
    int width = 0, height = 0;
    std::vector<std::int32_t> columns, rows;
    std::vector<std::int32_t> picks;     // columns inside the DIB, from the first of them
    std::vector<std::uint32_t> sourceRow; // one DIB row converted, for a stretch to pick from
};

// A 32-bit DIB row onto the surface in one pass, its top bytes cleared: the
// top byte is not a colour.
ZP_VECTOR_CLONES void CopyColours(const std::uint8_t* from, std::uint32_t* to, std::size_t count) {
    constexpr std::size_t kBlock = 16;  // a fixed count, so a block is masked with vector instructions
    constexpr std::uint32_t kColour = 0x00FFFFFFu;
    std::uint32_t block[kBlock];
    std::size_t x = 0;
    for (; x + kBlock <= count; x += kBlock) {
        std::memcpy(block, from + 4 * x, sizeof block);
        for (std::uint32_t& pixel : block) pixel &= kColour;
        std::memcpy(to + x, block, sizeof block);
    }
    for (; x < count; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, sizeof pixel);
        to[x] = pixel & kColour;
    }
}

// `count` pixels on each of `rows` rows from `from` (rows fromStride bytes
// apart) into surface pixels.
void SourceRows(const GdiBitmap& source, const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to,
                std::ptrdiff_t toStride, std::size_t count, std::size_t rows) {
    if (source.bitCount == 8) return ConvertRows(from, fromStride, to, toStride, count, rows, source.surfacePixels);
    for (std::size_t row = 0; row < rows; ++row, from += fromStride, to += toStride) CopyColours(from, to, count);
}

bool MapBlit(TBlitMap& map, const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    // 64-bit: positions and sizes come from callers and may be extreme.
    std::int64_t left = std::int64_t{target.originX} + blit.x, top = std::int64_t{target.originY} + blit.y;
    map.x0 = std::max<std::int64_t>(left, target.clip.Left);
    std::int64_t x1 = std::min<std::int64_t>(left + blit.width, target.clip.Right);
    map.y0 = std::max<std::int64_t>(top, target.clip.Top);
    std::int64_t y1 = std::min<std::int64_t>(top + blit.height, target.clip.Bottom);
    if (x1 <= map.x0 || y1 <= map.y0) return false;
    map.width = static_cast<int>(x1 - map.x0);
    map.height = static_cast<int>(y1 - map.y0);
    SourceIndices(map.columns, map.x0 - left, map.width, blit.sx, blit.sWidth, blit.width, source.width);
    SourceIndices(map.rows, map.y0 - top, map.height, blit.sy, blit.sHeight, blit.height, source.height);
    return true;
}

bool Consecutive(const std::vector<std::int32_t>& indices, std::size_t begin, std::size_t end) {
    return indices[end - 1] - indices[begin] == static_cast<std::int32_t>(end - begin - 1);
}

// A 1:1 blit needs no index maps: the rectangle inside both the clip and the
// DIB converts in one call.
void TransferStraight(const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    const std::int64_t left = std::int64_t{target.originX} + blit.x, top = std::int64_t{target.originY} + blit.y;
    // Where the DIB's first column and row land on the surface.
    const std::int64_t dibLeft = left - blit.sx, dibTop = top - blit.sy;
    const std::int64_t x0 = std::max({left, std::int64_t{target.clip.Left}, dibLeft});
    const std::int64_t x1 = std::min({left + blit.width, std::int64_t{target.clip.Right}, dibLeft + source.width});
    const std::int64_t y0 = std::max({top, std::int64_t{target.clip.Top}, dibTop});
    const std::int64_t y1 = std::min({top + blit.height, std::int64_t{target.clip.Bottom}, dibTop + source.height});
    if (x1 <= x0 || y1 <= y0) return;
    SourceRows(source, source.Pixel(static_cast<int>(x0 - dibLeft), static_cast<int>(y0 - dibTop)), RowStep(source),
               target.surface->Row(static_cast<int>(y0)) + x0, target.surface->Width(),
               static_cast<std::size_t>(x1 - x0), static_cast<std::size_t>(y1 - y0));
}

void Transfer(const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    if (blit.sWidth == blit.width && blit.sHeight == blit.height) return TransferStraight(source, target, blit);
    thread_local TBlitMap map;
    if (!MapBlit(map, source, target, blit)) return;
    const auto [columnBegin, columnEnd] = Inside(map.columns);
    const auto [rowBegin, rowEnd] = Inside(map.rows);
    if (columnBegin == columnEnd || rowBegin == rowEnd) return;
    const std::size_t count = columnEnd - columnBegin;
    const std::int32_t firstColumn = map.columns[columnBegin];
    const std::ptrdiff_t surfaceStep = target.surface->Width();
    const std::size_t firstOnSurface = columnBegin;  // clang 14 cannot capture a structured binding
    auto destination = [&](std::size_t row) {
        return target.surface->Row(static_cast<int>(map.y0 + static_cast<std::int64_t>(row))) + map.x0 + firstOnSurface;
    };
    const bool straight = Consecutive(map.columns, columnBegin, columnEnd);
    // A 1:1 blit converts its whole rectangle in one call.
    if (straight && Consecutive(map.rows, rowBegin, rowEnd)) {
        SourceRows(source, source.Pixel(firstColumn, map.rows[rowBegin]), RowStep(source), destination(rowBegin),
                   surfaceStep, count, rowEnd - rowBegin);
        return;
    }
    map.picks.resize(count);
    for (std::size_t i = 0; i < count; ++i) map.picks[i] = map.columns[columnBegin + i] - firstColumn;
    const std::size_t sourceCount = static_cast<std::size_t>(map.columns[columnEnd - 1] - firstColumn) + 1;
    map.sourceRow.resize(sourceCount);
    for (std::size_t row = rowBegin; row < rowEnd; ++row) {
        std::uint32_t* to = destination(row);
        // A row stretched from the same DIB row as the one above is a copy of it.
        if (row > rowBegin && map.rows[row] == map.rows[row - 1]) {
            std::memcpy(to, destination(row - 1), count * sizeof *to);
            continue;
        }
        const std::uint8_t* from = source.Pixel(firstColumn, map.rows[row]);
        if (straight) {
            SourceRows(source, from, 0, to, 0, count, 1);
            continue;
        }
        SourceRows(source, from, 0, map.sourceRow.data(), 0, sourceCount, 1);
        PickColumns(map.sourceRow.data(), sourceCount, map.picks.data(), to, count);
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
