// GDI-style objects. Every object lives in one table behind one mutex, so a
// handle from either thread is checked before use and a stale or foreign
// handle fails instead of crashing.
#include "platform/graphics/Gdi.h"
#include "platform/runtime/Limits.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/Probes.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/SurfaceDC.h"

namespace zp {
namespace {

TRect Intersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    // Rectangles that do not meet would come out inverted: {0, 0, 10, 10} and {20, 0, 30, 10} give
    // Left 20 and Right 10. Raising Right to 20 makes that a plain empty rectangle.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

}  // namespace

// The conversion to the base class needs the full type, which Gdi.h only declares.
HGDIOBJ AsObject(HBITMAP bitmap) { return bitmap; }
HGDIOBJ AsObject(HPALETTE palette) { return palette; }

TGdiTable& GdiTable() {
    static TGdiTable* table = new TGdiTable;  // handles may be released during exit
    return *table;
}

// The caller holds the table's lock, since the lookup also updates the table's recent entries. The
// pointer is looked up before kind is read, so a handle that is not in the table is not
// dereferenced.
GdiDC* LiveDC(TGdiTable& table, HDC dc) {
    return dc && table.live.count(dc) && dc->kind == GdiObject::Kind::context ? dc : nullptr;
}

// Requires a surface. On a 640 by 480 surface, a host at {-10, 20, 90, 120} gives origin (-10, 20)
// and clip {0, 20, 90, 120}: the origin stays at the host's corner even when that corner is cut
// off.
detail::TDrawTarget TargetOf(const GdiDC& dc) {
    detail::TDrawTarget target;
    target.surface = dc.surface;
    TRect whole{0, 0, dc.surface->Width(), dc.surface->Height()};
    // The host is asked while the table's lock is held, and that mutex is not recursive, so
    // AreaOnSurface must not call back into functions that take it.
    TRect area = dc.host ? dc.host->AreaOnSurface() : whole;
    target.originX = area.Left;
    target.originY = area.Top;
    target.clip = Intersect(area, whole);
    if (dc.clipped) {
        // The clip is kept relative to the origin and shifted here, so it moves with the host.
        const TRect& c = dc.clipRect;
        target.clip = Intersect(target.clip, {area.Left + c.Left, area.Top + c.Top, area.Left + c.Right, area.Top + c.Bottom});
    }
    return target;
}

namespace {

bool IsStock(const TGdiTable& table, const GdiObject* object) {
    return object == &table.stockBitmap || object == &table.stockPalette;
}

template <class T>
T* LiveAs(TGdiTable& table, GdiObject* object, GdiObject::Kind kind) {
    if (!object || object->kind != kind) return nullptr;
    // The stock objects are members of the table and not entries in live, so they are recognised
    // by address.
    if (!IsStock(table, object) && !table.live.count(object)) return nullptr;
    return static_cast<T*>(object);
}

// Swaps what a context holds, keeping the selection counts.
template <class T>
T* Swap(T*& slot, T* replacement) {
    // The slot must not be null, which NewDC ensures by selecting stock objects. Swapping an
    // object with itself leaves its count unchanged.
    T* previous = slot;
    --previous->selections;
    ++replacement->selections;
    slot = replacement;
    return previous;
}

HDC NewDC(bool surfaceContext) {
    TGdiTable& table = GdiTable();
    auto* dc = new GdiDC(surfaceContext);
    std::lock_guard<std::mutex> hold(table.lock);
    dc->palette = &table.stockPalette;
    ++dc->palette->selections;
    // Surface contexts keep a null bitmap; code that reaches for the bitmap has to rule them out
    // first.
    if (!surfaceContext) {
        dc->bitmap = &table.stockBitmap;
        ++dc->bitmap->selections;
    }
    table.live.insert(dc);
    return dc;
}

bool CreateBitmapFrom(GdiBitmap& bitmap, const BITMAPINFOHEADER& header) {
    const bool bitsKnown = header.biBitCount == 8 || header.biBitCount == 32;
    if (!bitsKnown || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0) return false;
    // Widened before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    std::uint64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(header.biWidth) * (header.biBitCount / 8);
    // Rounds up to a multiple of 4: an 8-bit row of 5 pixels takes (5 + 3) & ~3 = 8 bytes, one of
    // 4 pixels stays at 4.
    std::uint64_t stride = (rowBytes + 3u) & ~std::uint64_t{3};
    // The product cannot wrap: the extreme, (2^31 - 1) * 4 bytes by 2^31 rows, still fits in 64
    // bits.
    if (stride * height > zp::MaxDibBytes) return false;
    try {
        bitmap.pixels.assign(static_cast<std::size_t>(stride * height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bitmap.width = header.biWidth;
    bitmap.height = static_cast<int>(height);
    bitmap.topDown = header.biHeight < 0;
    bitmap.bitCount = header.biBitCount;
    bitmap.stride = static_cast<std::size_t>(stride);
    return true;
}

}  // namespace

HDC CreateCompatibleDC(HDC dc) {
    if (dc) {
        TGdiTable& table = GdiTable();
        // Held only for the check; NewDC locks the same mutex and would deadlock if this were
        // still held.
        std::lock_guard<std::mutex> hold(table.lock);
        if (!LiveDC(table, dc)) return nullptr;
    }
    return NewDC(false);
}

bool DeleteDC(HDC dc) {
    TGdiTable& table = GdiTable();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if (!LiveDC(table, dc)) return false;
        // Once out of the table the context can no longer be found, so it is deleted after the
        // lock is released. A bitmap or palette it held only loses a selection and remains for its
        // owner to delete.
        table.live.erase(dc);
        --dc->palette->selections;
        if (dc->bitmap) --dc->bitmap->selections;
    }
    delete dc;
    return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits, void* section, std::uint32_t) {
    if (bits) *bits = nullptr;
    // File-mapped sections are not needed here.
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    auto bitmap = std::make_unique<GdiBitmap>();
    if (!CreateBitmapFrom(*bitmap, info->bmiHeader)) return nullptr;
    // Reads all 256 colours whatever the header says, so the caller must pass a full BITMAPINFO,
    // even for 32-bit pixels.
    bitmap->SetColors(0, info->bmiColors, 256);
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    if (dc && !LiveDC(table, dc)) return nullptr;
    // The memory belongs to the bitmap and goes away with it in DeleteObject.
    if (bits) *bits = bitmap->pixels.data();
    // Inserted before release, so the unique_ptr still frees the bitmap if the insertion throws.
    table.live.insert(bitmap.get());
    return bitmap.release();
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    auto* bitmap = LiveAs<GdiBitmap>(table, object, GdiObject::Kind::bitmap);
    if (!context || context->isSurface || !bitmap) return nullptr;
    // Must come before the next test, which would count this context's own selection and refuse.
    if (bitmap == context->bitmap) return bitmap;
    // A bitmap can be selected into one context at a time; the stock one anywhere.
    if (bitmap->selections > 0 && bitmap != &table.stockBitmap) return nullptr;
    return Swap(context->bitmap, bitmap);
}

bool DeleteObject(HGDIOBJ object) {
    TGdiTable& table = GdiTable();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if (!object || IsStock(table, object) || !table.live.count(object)) return false;
        // Contexts go through DeleteDC, which also gives back their selections.
        if (object->kind == GdiObject::Kind::context || object->selections > 0) return false;
        table.live.erase(object);
    }
    delete object;
    return true;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 256) return nullptr;
    auto* created = new GdiPalette;
    created->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.live.insert(created);
    return created;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    auto* selected = LiveAs<GdiPalette>(table, palette, GdiObject::Kind::palette);
    if (!context || !selected) return nullptr;
    // Unlike a bitmap, a palette may be selected into several contexts at once.
    return Swap(context->palette, selected);
}

unsigned RealizePalette(HDC dc) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    // The stock palette has no entries, so 0 can also mean that no other palette is selected.
    return context ? static_cast<unsigned>(context->palette->entries.size()) : 0;
}

unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    // Surface contexts are ruled out before the bitmap is touched, as theirs is null. The start
    // check keeps 256 - start below from wrapping.
    if (!context || context->isSurface || context->bitmap == &table.stockBitmap || !colors || start >= 256) return 0;
    if (context->bitmap->bitCount != 8) return 0;
    // With start 250 and count 10, only 6 entries are written.
    unsigned written = std::min(count, 256u - start);
    context->bitmap->SetColors(start, colors, written);
    return written;
}

unsigned SetSystemPaletteUse(HDC dc, unsigned use) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    if (!LiveDC(table, dc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return SYSPAL_ERROR;
    // The setting is shared by all contexts; dc only has to be live.
    unsigned previous = table.systemPaletteUse;
    table.systemPaletteUse = use;
    return previous;
}

unsigned GetSystemPaletteUse(HDC dc) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    return LiveDC(table, dc) ? table.systemPaletteUse : SYSPAL_ERROR;
}

bool IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || !context->isSurface) return false;
    // Inverted edges collapse to an empty rectangle: left 10 and right 4 become 10 and 10.
    const TRect rect{left, top, std::max(left, right), std::max(top, bottom)};
    // Repeated calls only narrow: {0, 0, 50, 50} and then {30, 30, 80, 80} leave {30, 30, 50, 50}.
    context->clipRect = context->clipped ? Intersect(context->clipRect, rect) : rect;
    context->clipped = true;
    return true;
}

bool RemoveClipRect(HDC dc) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || !context->isSurface) return false;
    // Drops all narrowing at once; the old clipRect is ignored and replaced by the next
    // IntersectClipRect.
    context->clipped = false;
    return true;
}

TGdiCounts LiveGdiObjects() {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    TGdiCounts counts{0, 0, 0};
    for (const GdiObject* object : table.live) {
        // Surface contexts add 0, so canvases do not show up in the count; the stock objects are
        // not in live at all.
        if (object->kind == GdiObject::Kind::context) counts.contexts += !static_cast<const GdiDC*>(object)->isSurface;
        else if (object->kind == GdiObject::Kind::bitmap) ++counts.bitmaps;
        else ++counts.palettes;
    }
    return counts;
}

HPALETTE CurrentPalette(HDC dc) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    return context ? context->palette : nullptr;
}

HBITMAP CurrentBitmap(HDC dc) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    // Null for a surface context as well as for a handle that is not live.
    return context ? context->bitmap : nullptr;
}

namespace detail {

HDC CreateSurfaceDC() { return NewDC(true); }

void AttachSurfaceDC(HDC dc, TSurface* surface, const TDrawingHost* host) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    if (!context || !context->isSurface) return;
    // Both pointers are borrowed: they must stay valid while attached. A null surface detaches,
    // and DrawTargetOf then returns false.
    context->surface = surface;
    context->host = host;
}

bool DrawTargetOf(HDC dc, TDrawTarget& target) {
    TGdiTable& table = GdiTable();
    std::lock_guard<std::mutex> hold(table.lock);
    GdiDC* context = LiveDC(table, dc);
    // On failure target is left as it was, so callers must check the result before using it.
    if (!context || !context->isSurface || !context->surface) return false;
    target = TargetOf(*context);
    return true;
}

}  // namespace detail

}  // namespace zp
