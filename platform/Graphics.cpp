// Surfaces, colours and GDI-style objects on real pixels. Every object lives
// in one table behind one mutex, so a handle from either thread is checked
// before use and a stale or foreign handle fails instead of crashing.
#include "Graphics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "Controls.h"
#include "PixelConvert.h"

namespace zp {

// ---- surface --------------------------------------------------------------
namespace {

// Negative sizes count as zero before the cast to size_t; without that, -1 would turn into an
// enormous allocation.
std::size_t PixelCount(int width, int height) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
}

}  // namespace

TSurface::TSurface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(PixelCount(width, height), 0) {}

// The old picture is not kept: assign sets every pixel to zero, even when the size stays the same.
// It may also move the storage, so a row pointer taken earlier must not be used after this call.
void TSurface::Resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(PixelCount(width_, height_), 0);
}

// ---- colours --------------------------------------------------------------
namespace {

// Red sits in the low byte and blue in the third, so RGB(0, 120, 215) is 0xD77800.
constexpr TColor RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The system colours of a stock desktop theme, by COLOR_* index.
constexpr TColor kSystemColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

}  // namespace

// A negative value, one with the top bit set, names a system colour by its low byte: 0x80000005
// picks entry 5, which is white. An index past the end of the table gives black. Other values keep
// their low 24 bits.
TColor ColorToRGB(TColor color) {
    if (color >= 0) return color & 0xFFFFFF;
    auto index = static_cast<std::uint32_t>(color) & 0xFFu;
    return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
}

// Surfaces hold pixels as 0x00RRGGBB, the reverse of TColor's byte order, so red and blue trade
// places and green stays: 0x0000FF becomes 0xFF0000. The top byte is left zero.
std::uint32_t ColorToPixel(TColor color) {
    auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// ---- objects --------------------------------------------------------------
struct GdiObject {
    enum class Kind { context, bitmap, palette };
    explicit GdiObject(Kind k) : kind(k) {}
    // Virtual because DeleteObject deletes bitmaps and palettes through this base type.
    virtual ~GdiObject() = default;
    // Tells which derived type the object is; the static_casts in this file rely on it, so it must
    // match the constructed type.
    Kind kind;
    int selections = 0;  // contexts this object is selected into
};

struct GdiBitmap : GdiObject {
    GdiBitmap() : GdiObject(Kind::bitmap) {}
    // These defaults describe a consistent 1x1 bitmap with one four-byte row, which is what the
    // stock bitmap stays.
    int width = 1, height = 1;
    bool topDown = true;
    std::size_t stride = 4;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4, 0);
    std::array<RGBQUAD, 256> colors{};

    // Takes y counted from the top of the picture, whichever way the rows are stored. In a
    // bottom-up DIB of height 10, y 0 is stored row 9. There is no range check, so y must lie in
    // 0..height-1.
    const std::uint8_t* Row(int y) const {
        int stored = topDown ? y : height - 1 - y;
        return pixels.data() + static_cast<std::size_t>(stored) * stride;
    }
};

struct GdiPalette : GdiObject {
    GdiPalette() : GdiObject(Kind::palette) {}
    // Empty for the stock palette, so RealizePalette reports 0 while that one is selected.
    std::vector<PALETTEENTRY> entries;
};

struct GdiDC : GdiObject {
    explicit GdiDC(bool surfaceContext) : GdiObject(Kind::context), isSurface(surfaceContext) {}
    bool isSurface;
    GdiBitmap* bitmap = nullptr;  // memory contexts only
    // Set by NewDC for both sorts of context and only swapped afterwards, so code holding a live
    // context uses it without a null check.
    GdiPalette* palette = nullptr;
    TSurface* surface = nullptr;  // surface contexts only
    // Not owned. Null means that drawing covers the whole surface rather than one control's area.
    const TControl* owner = nullptr;
};

HGDIOBJ AsObject(HBITMAP bitmap) { return bitmap; }
HGDIOBJ AsObject(HPALETTE palette) { return palette; }

namespace {

// Upper bound on one bitmap's pixel storage, 1 GiB.
constexpr unsigned kMaxDibBytes = 1u << 30;

// The lock guards everything here and also the fields of the objects reached through it. The two
// stock objects are members and are not entered in live.
struct TGdiTable {
    std::mutex lock;
    std::unordered_set<GdiObject*> live;
    GdiBitmap stockBitmap;
    GdiPalette stockPalette;
    unsigned systemPaletteUse = SYSPAL_STATIC;  // one display, one system palette
};

TGdiTable& Table() {
    static TGdiTable* table = new TGdiTable;  // handles may be released during exit
    return *table;
}

// Stock objects are recognised by address because they are missing from live. DeleteObject depends
// on this to refuse them, as they were not allocated on their own.
bool IsStock(const TGdiTable& table, const GdiObject* object) {
    return object == &table.stockBitmap || object == &table.stockPalette;
}

// The address is looked up before dc->kind is read, so a deleted context is turned down without
// touching its memory. The caller must hold the table lock, and keep it for as long as it uses the
// result.
GdiDC* LiveDC(TGdiTable& table, HDC dc) {
    return dc && table.live.count(dc) && dc->kind == GdiObject::Kind::context ? dc : nullptr;
}

template <class T>
T* LiveAs(TGdiTable& table, GdiObject* object, GdiObject::Kind kind) {
    if (!object || object->kind != kind) return nullptr;
    if (!IsStock(table, object) && !table.live.count(object)) return nullptr;
    return static_cast<T*>(object);
}

// Swaps what a context holds, keeping the selection counts.
template <class T>
T* Swap(T*& slot, T* replacement) {
    // Both the slot and the replacement must be non-null. Putting back the object already held is
    // fine: its count drops by one and rises again.
    T* previous = slot;
    --previous->selections;
    ++replacement->selections;
    slot = replacement;
    return previous;
}

// Takes the table lock itself, and std::mutex is not recursive, so a caller must not already hold
// it.
HDC NewDC(bool surfaceContext) {
    TGdiTable& table = Table();
    auto* dc = new GdiDC(surfaceContext);
    std::lock_guard<std::mutex> hold(table.lock);
    dc->palette = &table.stockPalette;
    ++dc->palette->selections;
    // Only memory contexts start with the stock bitmap; a surface context keeps a null bitmap, and
    // code that handles both sorts has to allow for that.
    if (!surfaceContext) {
        dc->bitmap = &table.stockBitmap;
        ++dc->bitmap->selections;
    }
    table.live.insert(dc);
    return dc;
}

// The owner's position on its form's surface: offsets add up through parents
// that have no surface of their own.
TRect OwnerRect(const TControl& owner) {
    int x = owner.Left(), y = owner.Top();
    // The walk stops at the first parent with a surface, and that parent's own Left and Top are
    // left out because its surface starts at 0,0. A control at 10,5 in a panel at 20,30 on a form
    // lands at 30,35.
    for (TWinControl* p = owner.Parent(); p && !p->Surface(); p = p->Parent()) {
        x += p->Left();
        y += p->Top();
    }
    return {x, y, x + owner.Width(), y + owner.Height()};
}

TRect Intersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

// Needs an attached surface and the table lock. The origin stays unclipped and may be negative, so
// a control hanging off the left edge keeps its drawing in place while the clip cuts off the
// hidden part.
detail::TDrawTarget TargetOf(const GdiDC& dc) {
    detail::TDrawTarget target;
    target.surface = dc.surface;
    TRect whole{0, 0, dc.surface->Width(), dc.surface->Height()};
    TRect area = dc.owner ? OwnerRect(*dc.owner) : whole;
    target.originX = area.Left;
    target.originY = area.Top;
    target.clip = Intersect(area, whole);
    return target;
}

bool CreateBitmapFrom(GdiBitmap& bitmap, const BITMAPINFOHEADER& header) {
    // Only uncompressed 8-bit DIBs are accepted. A negative height is valid and means the rows are
    // stored top-down.
    if (header.biBitCount != 8 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0)
        return false;
    // Widened to 64 bits before the sign change, since the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    std::uint64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
    // DIB rows are padded to a multiple of four bytes, so a width of 5 gives a stride of 8. Stride
    // and height are each at most 2^31, so their product below cannot overflow 64 bits.
    std::uint64_t stride = (static_cast<std::uint64_t>(header.biWidth) + 3u) & ~std::uint64_t{3};
    if (stride * height > kMaxDibBytes) return false;
    try {
        bitmap.pixels.assign(static_cast<std::size_t>(stride * height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The fields change only once the storage exists, so a failed call leaves the bitmap as it
    // was.
    bitmap.width = header.biWidth;
    bitmap.height = static_cast<int>(height);
    bitmap.topDown = header.biHeight < 0;
    bitmap.stride = static_cast<std::size_t>(stride);
    return true;
}

// ---- blits ----------------------------------------------------------------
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
        // Signed 64-bit, because a start before the DIB is legal and yields -1 entries until the
        // index reaches 0.
        const std::int64_t start = sourceStart + first;
        for (int d = 0; d < count; ++d) {
            const std::int64_t s = start + d;
            out[d] = s >= 0 && s < limit ? static_cast<std::int32_t>(s) : -1;
        }
        return;
    }
    // Stretching 3 source columns over 5 gives step 0 and remainder 3, and the offsets come out as
    // 0, 0, 1, 1, 2. The division needs a nonzero destLength, which Blit guarantees by returning
    // early on empty sizes.
    const std::int64_t step = sourceLength / destLength, stepRemainder = sourceLength % destLength;
    std::int64_t offset = first * sourceLength / destLength, remainder = first * sourceLength % destLength;
    for (int d = 0; d < count; ++d) {
        const std::int64_t s = sourceStart + offset;
        out[d] = s >= 0 && s < limit ? static_cast<std::int32_t>(s) : -1;
        offset += step;
        remainder += stepRemainder;
        // One carry is enough: both remainders are below destLength, so their sum is below twice
        // that.
        if (remainder >= destLength) {
            remainder -= destLength;
            ++offset;
        }
    }
}

// The stretch of `indices` that lies inside the DIB, as [begin, end).
std::pair<std::size_t, std::size_t> Inside(const std::vector<std::int32_t>& indices) {
    // If no index is inside, begin meets end and the range is empty; Transfer checks for that
    // before it reads indices[begin].
    std::size_t begin = 0, end = indices.size();
    while (begin < end && indices[begin] < 0) ++begin;
    while (end > begin && indices[end - 1] < 0) --end;
    return {begin, end};
}

// Built anew for each blit, so a change made through SetDIBColorTable shows in the next blit
// without touching the stored indices. The layout is the one ColorToPixel produces.
std::array<std::uint32_t, 256> PixelTable(const GdiBitmap& bitmap) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RGBQUAD& c = bitmap.colors[i];
        table[i] = (std::uint32_t{c.rgbRed} << 16) | (std::uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
    }
    return table;
}

// Distance in bytes from one picture row to the next one down. It is negative for bottom-up
// storage, in step with GdiBitmap::Row.
std::ptrdiff_t RowStep(const GdiBitmap& bitmap) {
    const auto stride = static_cast<std::ptrdiff_t>(bitmap.stride);
    return bitmap.topDown ? stride : -stride;
}

// Where a blit lands, clipped, and which DIB row and column each of its
// pixels comes from. Kept per thread, so a blit per frame allocates nothing.
struct TBlitMap {
    // Surface coordinates of the first visible pixel; entry 0 of columns and rows belongs to it.
    std::int64_t x0 = 0, y0 = 0;
    int width = 0, height = 0;
    std::vector<std::int32_t> columns, rows;
    std::vector<std::int32_t> picks;     // columns inside the DIB, from the first of them
    std::vector<std::uint32_t> sourceRow; // one DIB row converted, for a stretch to pick from
};

bool MapBlit(TBlitMap& map, const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    // 64-bit: positions and sizes come from callers and may be extreme.
    std::int64_t left = std::int64_t{target.originX} + blit.x, top = std::int64_t{target.originY} + blit.y;
    map.x0 = std::max<std::int64_t>(left, target.clip.Left);
    std::int64_t x1 = std::min<std::int64_t>(left + blit.width, target.clip.Right);
    map.y0 = std::max<std::int64_t>(top, target.clip.Top);
    std::int64_t y1 = std::min<std::int64_t>(top + blit.height, target.clip.Bottom);
    // Nothing is visible. Leaving here also keeps the widths and heights below positive.
    if (x1 <= map.x0 || y1 <= map.y0) return false;
    map.width = static_cast<int>(x1 - map.x0);
    map.height = static_cast<int>(y1 - map.y0);
    // The first argument after the vector is how many destination columns were clipped off on the
    // left. A 1:1 blit that starts 3 pixels left of the clip therefore begins reading at sx + 3.
    SourceIndices(map.columns, map.x0 - left, map.width, blit.sx, blit.sWidth, blit.width, source.width);
    SourceIndices(map.rows, map.y0 - top, map.height, blit.sy, blit.sHeight, blit.height, source.height);
    return true;
}

// Comparing the two ends is enough because neighbouring indices from SourceIndices differ by k or
// k + 1 for one fixed k. The total can equal the count minus one only if each difference is 1, as
// in 4, 5, 6. The range must not be empty.
bool Consecutive(const std::vector<std::int32_t>& indices, std::size_t begin, std::size_t end) {
    return indices[end - 1] - indices[begin] == static_cast<std::int32_t>(end - begin - 1);
}

void Transfer(const GdiBitmap& source, const detail::TDrawTarget& target, const TBlit& blit) {
    thread_local TBlitMap map;
    if (!MapBlit(map, source, target, blit)) return;
    const auto [columnBegin, columnEnd] = Inside(map.columns);
    const auto [rowBegin, rowEnd] = Inside(map.rows);
    // The blit touches the target but reads nothing from inside the DIB, so no pixel changes.
    if (columnBegin == columnEnd || rowBegin == rowEnd) return;
    const std::array<std::uint32_t, 256> pixels = PixelTable(source);
    const std::size_t count = columnEnd - columnBegin;
    const std::int32_t firstColumn = map.columns[columnBegin];
    // Counted in pixels, whereas RowStep counts bytes.
    const std::ptrdiff_t surfaceStep = target.surface->Width();
    auto destination = [&](std::size_t row) {
        // Starts at columnBegin, so destination pixels whose source lies outside the DIB keep what
        // they had.
        return target.surface->Row(static_cast<int>(map.y0 + static_cast<std::int64_t>(row))) + map.x0 + columnBegin;
    };
    const bool straight = Consecutive(map.columns, columnBegin, columnEnd);
    // A 1:1 blit converts its whole rectangle in one call.
    if (straight && Consecutive(map.rows, rowBegin, rowEnd)) {
        ConvertRows(source.Row(map.rows[rowBegin]) + firstColumn, RowStep(source), destination(rowBegin), surfaceStep,
                    count, rowEnd - rowBegin, pixels.data());
        return;
    }
    map.picks.resize(count);
    // Picks count from firstColumn because sourceRow starts there. Columns 10, 10, 12 give picks
    // 0, 0, 2 and a sourceCount of 3.
    for (std::size_t i = 0; i < count; ++i) map.picks[i] = map.columns[columnBegin + i] - firstColumn;
    const std::size_t sourceCount = static_cast<std::size_t>(map.columns[columnEnd - 1] - firstColumn) + 1;
    map.sourceRow.resize(sourceCount);
    for (std::size_t row = rowBegin; row < rowEnd; ++row) {
        std::uint32_t* to = destination(row);
        // A row stretched from the same DIB row as the one above is a copy of it.
        if (row > rowBegin && map.rows[row] == map.rows[row - 1]) {
            // Rows are written from rowBegin down, so the row above is already finished when it is
            // copied.
            std::memcpy(to, destination(row - 1), count * sizeof *to);
            continue;
        }
        const std::uint8_t* from = source.Row(map.rows[row]) + firstColumn;
        if (straight) {
            ConvertRows(from, 0, to, 0, count, 1, pixels.data());
            continue;
        }
        // When shrinking or enlarging sideways, the needed span of the DIB row is converted once,
        // and the picks then repeat or skip pixels of it.
        ConvertRows(from, 0, map.sourceRow.data(), 0, sourceCount, 1, pixels.data());
        PickColumns(map.sourceRow.data(), sourceCount, map.picks.data(), to, count);
    }
}

bool Blit(HDC dest, HDC source, const TBlit& blit, std::uint32_t rop) {
    // Negative sizes, which would ask for a mirrored picture, are refused along with any raster
    // operation but a plain copy.
    if (rop != SRCCOPY || blit.width < 0 || blit.height < 0 || blit.sWidth < 0 || blit.sHeight < 0) return false;
    TSurface* painted = nullptr;
    {
        TGdiTable& table = Table();
        std::lock_guard<std::mutex> hold(table.lock);
        GdiDC* to = LiveDC(table, dest);
        GdiDC* from = LiveDC(table, source);
        // Blits go one way only, from a memory context to a surface context that has a surface
        // attached.
        if (!to || !from || !to->isSurface || !to->surface || from->isSurface) return false;
        if (from->bitmap == &table.stockBitmap) return false;
        // Comes after the handle checks, so an empty blit succeeds only between valid contexts. It
        // also keeps zero lengths away from the division in SourceIndices.
        if (blit.width == 0 || blit.height == 0 || blit.sWidth == 0 || blit.sHeight == 0) return true;
        // Runs under the lock, so another thread cannot delete the bitmap or change its colours
        // halfway through.
        Transfer(*from->bitmap, TargetOf(*to), blit);
        painted = to->surface;
    }
    // Called once the lock is released, so anything it leads to may use the functions here without
    // deadlock. It runs even when clipping left nothing to draw.
    detail::SurfacePainted(*painted);
    return true;
}

}  // namespace

HDC CreateCompatibleDC(HDC dc) {
    if (dc) {
        TGdiTable& table = Table();
        std::lock_guard<std::mutex> hold(table.lock);
        // The given context is only checked; nothing is copied from it. The lock ends with this
        // block because NewDC takes it again.
        if (!LiveDC(table, dc)) return nullptr;
    }
    return NewDC(false);
}

bool DeleteDC(HDC dc) {
    TGdiTable& table = Table();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if (!LiveDC(table, dc)) return false;
        table.live.erase(dc);
        // Giving up the selections is what lets the bitmap and palette be deleted afterwards;
        // DeleteObject refuses them while their count is above zero.
        --dc->palette->selections;
        if (dc->bitmap) --dc->bitmap->selections;
    }
    delete dc;
    return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits, void* section, std::uint32_t) {
    // Cleared first, so the caller sees null on each failure path that follows.
    if (bits) *bits = nullptr;
    // File-mapped sections are not needed here.
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    auto bitmap = std::make_unique<GdiBitmap>();
    if (!CreateBitmapFrom(*bitmap, info->bmiHeader)) return nullptr;
    // Copies the whole bmiColors array, so info must point to a full BITMAPINFO and not just a
    // header with fewer colours.
    std::copy(std::begin(info->bmiColors), std::end(info->bmiColors), bitmap->colors.begin());
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    if (dc && !LiveDC(table, dc)) return nullptr;
    // This pointer stays good until the bitmap is deleted, as the pixel vector is not resized
    // after creation.
    if (bits) *bits = bitmap->pixels.data();
    // Entered before release, so the unique_ptr still frees the bitmap if the insertion throws.
    table.live.insert(bitmap.get());
    return bitmap.release();
}

// Handles bitmaps in memory contexts only; a palette gets null here and goes through
// SelectPalette. The previous bitmap is returned so that the caller can select it back before
// deleting its own.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    auto* bitmap = LiveAs<GdiBitmap>(table, object, GdiObject::Kind::bitmap);
    if (!context || context->isSurface || !bitmap) return nullptr;
    // Must precede the selection check, which would otherwise refuse a bitmap because this same
    // context holds it.
    if (bitmap == context->bitmap) return bitmap;
    // A bitmap can be selected into one context at a time; the stock one anywhere.
    if (bitmap->selections > 0 && bitmap != &table.stockBitmap) return nullptr;
    return Swap(context->bitmap, bitmap);
}

bool DeleteObject(HGDIOBJ object) {
    TGdiTable& table = Table();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if (!object || IsStock(table, object) || !table.live.count(object)) return false;
        // Contexts have to go through DeleteDC, which also drops their selections. Deleting a
        // selected object would leave its context with a dangling pointer.
        if (object->kind == GdiObject::Kind::context || object->selections > 0) return false;
        table.live.erase(object);
    }
    delete object;
    return true;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // Between 1 and 256 entries are accepted.
    if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 256) return nullptr;
    auto* created = new GdiPalette;
    created->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    table.live.insert(created);
    return created;
}

// Works for memory and surface contexts alike, and one palette may be in several at once, unlike a
// bitmap. The last argument has no effect.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    auto* selected = LiveAs<GdiPalette>(table, palette, GdiObject::Kind::palette);
    if (!context || !selected) return nullptr;
    return Swap(context->palette, selected);
}

// Changes nothing and just reports the size of the selected palette. A result of 0 can mean a bad
// handle or the stock palette.
unsigned RealizePalette(HDC dc) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    return context ? static_cast<unsigned>(context->palette->entries.size()) : 0;
}

unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || context->isSurface || context->bitmap == &table.stockBitmap || !colors || start >= 256) return 0;
    // The count is cut at the end of the table: start 250 with count 10 writes 6 entries. Refusing
    // start >= 256 above keeps this subtraction from wrapping round.
    unsigned written = std::min(count, 256u - start);
    std::copy(colors, colors + written, context->bitmap->colors.begin() + start);
    return written;
}

// The context only has to be live; the setting belongs to the table, so a change through one
// context shows through all of them.
unsigned SetSystemPaletteUse(HDC dc, unsigned use) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    if (!LiveDC(table, dc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return SYSPAL_ERROR;
    unsigned previous = table.systemPaletteUse;
    table.systemPaletteUse = use;
    return previous;
}

unsigned GetSystemPaletteUse(HDC dc) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    return LiveDC(table, dc) ? table.systemPaletteUse : SYSPAL_ERROR;
}

// Passes the same size for source and destination, which selects the 1:1 path in SourceIndices.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop) {
    return Blit(dest, source, {x, y, width, height, sx, sy, width, height}, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, std::uint32_t rop) {
    return Blit(dest, source, {x, y, width, height, sx, sy, sourceWidth, sourceHeight}, rop);
}

// Every call completes at once; there is no batch to flush.
bool GdiFlush() { return true; }

TGdiCounts LiveGdiObjects() {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    TGdiCounts counts{0, 0, 0};
    for (const GdiObject* object : table.live) {
        // Adds 1 for a memory context and 0 for a surface one. Stock objects are not in live, so
        // they are not counted either.
        if (object->kind == GdiObject::Kind::context) counts.contexts += !static_cast<const GdiDC*>(object)->isSurface;
        else if (object->kind == GdiObject::Kind::bitmap) ++counts.bitmaps;
        else ++counts.palettes;
    }
    return counts;
}

// Gives the stock palette when no other is selected; null means the handle is not a live context.
HPALETTE CurrentPalette(HDC dc) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    return context ? context->palette : nullptr;
}

// Null for a surface context too, since those hold no bitmap.
HBITMAP CurrentBitmap(HDC dc) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    return context ? context->bitmap : nullptr;
}

namespace detail {

HDC CreateSurfaceDC() { return NewDC(true); }

// Stores both pointers without owning them, so the caller must attach null, or delete the context,
// before the surface or control goes away. With a null surface, Blit and DrawTargetOf return
// false.
void AttachSurfaceDC(HDC dc, TSurface* surface, const TControl* owner) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || !context->isSurface) return;
    context->surface = surface;
    context->owner = owner;
}

// On failure target is left untouched. On success it is a snapshot: if the control moves or the
// surface is resized later, it has to be fetched again.
bool DrawTargetOf(HDC dc, TDrawTarget& target) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || !context->isSurface || !context->surface) return false;
    target = TargetOf(*context);
    return true;
}

}  // namespace detail

}  // namespace zp
