// The objects behind GDI handles and the one table they live in. Internal to
// the graphics layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/graphics/DrawingHost.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/PixelConvert.h"
#include "platform/graphics/Surface.h"
#include "platform/graphics/SurfaceDC.h"

namespace zp {

struct GdiObject {
    enum class Kind { context, bitmap, palette };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    int selections = 0;  // contexts this object is selected into
};

struct GdiBitmap : GdiObject {
    GdiBitmap() : GdiObject(Kind::bitmap) {}
    int width = 1, height = 1;
    bool topDown = true;
    int bitCount = 8;  // 8: colour table indices; 32: 0x00RRGGBB words
    std::size_t stride = 4;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4, 0);
    std::array<RGBQUAD, 256> colors{};
    TConvertTable surfacePixels;  // colors as 0x00RRGGBB, ready for blits

    void SetColors(unsigned start, const RGBQUAD* from, unsigned count) {
        std::array<std::uint32_t, 256> pixels;
        for (unsigned i = 0; i < count; ++i) {
            const RGBQUAD& c = from[i];
            colors[start + i] = c;
            pixels[i] = std::uint32_t{c.rgbRed} << 16 | std::uint32_t{c.rgbGreen} << 8 | c.rgbBlue;
        }
        surfacePixels.Assign(start, pixels.data(), count);
    }

    const std::uint8_t* Row(int y) const {
        int stored = topDown ? y : height - 1 - y;
        return pixels.data() + static_cast<std::size_t>(stored) * stride;
    }
    const std::uint8_t* Pixel(int x, int y) const { return Row(y) + static_cast<std::size_t>(x) * (bitCount / 8); }
};

struct GdiPalette : GdiObject {
    GdiPalette() : GdiObject(Kind::palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct GdiDC : GdiObject {
    explicit GdiDC(bool surfaceContext) : GdiObject(Kind::context), isSurface(surfaceContext) {}
    bool isSurface;
    GdiBitmap* bitmap = nullptr;  // memory contexts only
    GdiPalette* palette = nullptr;
    TSurface* surface = nullptr;  // surface contexts only
    const TDrawingHost* host = nullptr;
    bool clipped = false;  // clipRect narrows the host's area
    TRect clipRect{0, 0, 0, 0};  // in the context's coordinates
};

// The live objects. A frame's blit asks for the same few contexts each
// time, so the last ones found are remembered: a hash lookup costs a
// division, more than a small blit's bookkeeping should.
class TLiveObjects {
public:
    void insert(GdiObject* object) { all_.insert(object); }
    void erase(GdiObject* object) {
        all_.erase(object);
        for (GdiObject*& recent : recent_)
            if (recent == object) recent = nullptr;
    }
    bool count(GdiObject* object) {
        if (!object) return false;
        for (const GdiObject* recent : recent_)
            if (recent == object) return true;
        if (!all_.count(object)) return false;
        recent_[next_++ % recent_.size()] = object;
        return true;
    }
    auto begin() const { return all_.begin(); }
    auto end() const { return all_.end(); }
    std::size_t size() const { return all_.size(); }

private:
    std::unordered_set<GdiObject*> all_;
    std::array<GdiObject*, 4> recent_{};
    std::size_t next_ = 0;
};

struct TGdiTable {
    std::mutex lock;
    TLiveObjects live;
    GdiBitmap stockBitmap;
    GdiPalette stockPalette;
    unsigned systemPaletteUse = SYSPAL_STATIC;  // one display, one system palette
};

// Every call takes the table's lock before touching an object.
TGdiTable& GdiTable();
// The context behind a handle, or null when it is not a live context.
GdiDC* LiveDC(TGdiTable& table, HDC dc);
// Where a surface context draws now, asking its host. Called under the lock.
detail::TDrawTarget TargetOf(const GdiDC& dc);

}  // namespace zp
