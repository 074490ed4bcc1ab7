// FreeType text. One face per font name, loaded on first use and kept for the
// process; a FreeType face is not thread-safe, so every use holds the lock.
#include "platform/graphics/Text.h"

#include <errno.h>  // program_invocation_short_name
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/runtime/Limits.h"

namespace zp::text {
namespace {

// Turns a font name into a sized face and a UTF-8 string into glyphs blended onto a surface.
// Measure and Draw take the cache's lock, fetch the face through SizedFace and run LayOut with
// different visitors: one ignores the glyphs, the other renders and paints them. Pen positions and
// metrics stay in FreeType's 1/64 pixel units until they are rounded to whole pixels. The lock
// must last for the whole call, because the size and the glyph slot live in the shared face.
constexpr char kDefaultFamily[] = "DejaVu Sans";

class FontCache {
public:
    ~FontCache() {
        for (auto& entry : faces_)
            if (entry.second) FT_Done_Face(entry.second);
        if (library_) FT_Done_FreeType(library_);
        if (fontconfigStarted_) FcFini();
    }

    // Taken by the callers, not by the methods here; it covers the map and the library handle as
    // well as the faces.
    std::mutex Lock;

    // The face for a font name, null when no font can be loaded at all.
    FT_Face Face(const std::string& name) {
        auto found = faces_.find(name);
        // A stored null is a hit too, so a name that failed once is not searched for again.
        if (found != faces_.end()) return found->second;
        FT_Face face = LoadMatch(name.empty() ? kDefaultFamily : name);
        if (!face && !name.empty()) face = Face("");
        if (!face) WarnOnce();
        faces_[name] = face;
        return face;
    }

private:
    FT_Face LoadMatch(const std::string& family) {
        if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return nullptr;
        }
        std::string file;
        int index = 0;
        if (!MatchFile(family, &file, &index)) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.c_str(), index, &face) != 0) return nullptr;
        // A bitmap-only face has just a few fixed sizes, so it could not follow the pixel size
        // asked for later.
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

    // Asks fontconfig for the nearest font, so an unknown family usually still yields a file. Both
    // substitution steps must run before FcFontMatch, which expects a completed pattern.
    bool MatchFile(const std::string& family, std::string* file, int* index) {
        fontconfigStarted_ = fontconfigStarted_ || FcInit();
        if (!fontconfigStarted_) return false;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;
        FcChar8* path = nullptr;
        bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
        // The path belongs to `match`, so it is copied before the pattern is destroyed.
        if (found) *file = reinterpret_cast<const char*>(path);
        // The index picks one face out of a collection file; without one, the first is used.
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
        FcPatternDestroy(match);
        return found;
    }

    void WarnOnce() {
        if (warned_) return;
        warned_ = true;
        std::fprintf(stderr, "%s: no usable font found through fontconfig; text is not drawn\n", program_invocation_short_name);
    }

    FT_Library library_ = nullptr;
    std::map<std::string, FT_Face> faces_;
    bool warned_ = false;
    bool fontconfigStarted_ = false;
};

FontCache& Fonts() {
    static FontCache cache;
    return cache;
}

// Points to pixels at 96 per inch, rounded to nearest by adding half of 72: size 11 gives (1056 +
// 36) / 72 = 15. The wide type keeps a huge size from overflowing before the clamp.
int PixelSize(const TFont& font) {
    long long pixels = (static_cast<long long>(font.Size) * 96 + 36) / 72;
    return static_cast<int>(std::clamp<long long>(pixels, zp::MinFontPixels, zp::MaxFontPixels));
}

// Rounds 1/64 units up, towards positive infinity: 65 gives 2, while -65 gives -1 because the
// division truncates.
int CeilPixels(FT_Pos value) { return value >= 0 ? static_cast<int>((value + 63) / 64) : -static_cast<int>(-value / 64); }

// The face sized for the font, or null. Called with the cache locked.
FT_Face SizedFace(const TFont& font) {
    FT_Face face = Fonts().Face(font.Name);
    // Fonts of one name share a face whatever their size, so the size is set on every call. Width
    // 0 means the same as the height.
    if (face && FT_Set_Pixel_Sizes(face, 0, PixelSize(font)) != 0) return nullptr;
    return face;
}

// Decodes one UTF-8 sequence at i, which must be below the length, and moves i past it. The bytes
// E2 82 AC give 2, then 0x82, then 0x20AC. Malformed or cut-off input yields U+FFFD and moves only
// one byte, so decoding resumes at the next byte and the caller's loop always ends.
char32_t NextCodePoint(const std::string& text, std::size_t& i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return 0xFFFD;
    }
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return code;
}

// Lays the text out on one line and calls visit(slot, origin in pixels) for
// each loaded glyph; returns the advance width in pixels. Measure and Draw
// both go through here, so they agree to the pixel.
template <typename Visit>
int LayOut(FT_Face face, const std::string& text, Visit visit) {
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(text, i));
        // Glyph 0 is the font's missing-glyph shape, so no pair containing it is kerned.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning) == 0) pen += kerning.x;
        }
        previous = glyph;
        // A glyph that fails to load takes no width; i has already moved on, so the loop still
        // advances.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
        // The slot is overwritten by the next load, so visit must finish with it now. Adding 32
        // rounds to the nearest pixel: 95 gives 1, 96 gives 2.
        visit(face->glyph, static_cast<int>((pen + 32) >> 6));
        pen += face->glyph->advance.x;
    }
    return static_cast<int>((pen + 32) >> 6);
}

struct FaceMetrics {
    int ascent;
    int height;
};

FaceMetrics MetricsOf(FT_Face face) {
    int ascent = CeilPixels(face->size->metrics.ascender);
    // FreeType's descender is normally negative, below the baseline, hence the sign change.
    // Rounding the two parts separately puts the baseline on a whole pixel: 780 and -200 give 13 +
    // 4 = 17.
    int descent = CeilPixels(-face->size->metrics.descender);
    return {ascent, ascent + descent};
}

// Rectangles that do not overlap give right <= left or bottom <= top, which callers must treat as
// empty.
TRect Intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

// The cell clipped to `clip` and the surface, computed wide so that a cell
// near INT_MAX cannot wrap.
TRect ClippedCell(const TSurface& surface, long long x, long long y, int width, int height, const TRect& clip) {
    TRect bounds = Intersect(clip, {0, 0, surface.Width(), surface.Height()});
    // Clamping to -1 loses nothing on the near side, since bounds never start below 0.
    auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1, 1LL << 30)); };
    return Intersect(bounds, {clamp(x), clamp(y), clamp(x + width), clamp(y + height)});
}

// Needs Left <= Right, or std::fill would get a reversed range; Draw rules out empty cells first.
void Fill(TSurface& surface, const TRect& area, std::uint32_t pixel) {
    for (int row = area.Top; row < area.Bottom; ++row)
        std::fill(surface.Row(row) + area.Left, surface.Row(row) + area.Right, pixel);
}

// Mixes each colour channel with rounding; the top byte comes out 0. Ink 200 over 100 at coverage
// 64 gives (12800 + 19100 + 127) / 255 = 125. Coverage 0 returns the old channel and 255 the ink
// exactly.
std::uint32_t Blend(std::uint32_t under, std::uint32_t ink, unsigned coverage) {
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned d = (under >> shift) & 0xFF, s = (ink >> shift) & 0xFF;
        result |= ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
    }
    return result;
}

unsigned Coverage(const FT_Bitmap& bitmap, unsigned row, unsigned column) {
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    // One bit per pixel, highest bit first: column 10 is bit 5 of byte 1.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (line[column / 8] >> (7 - column % 8)) & 1 ? 255 : 0;
    return line[column];
}

void PaintGlyph(TSurface& surface, const TRect& area, const FT_Bitmap& bitmap, int left, int top, std::uint32_t ink) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
    if (bitmap.pitch < 0) return;  // outline renderings always flow downwards
    // Clipping before the loops keeps both the surface pixel and the bitmap index, taken relative
    // to left and top, within range.
    TRect glyph = Intersect(area, {left, top, left + static_cast<int>(bitmap.width), top + static_cast<int>(bitmap.rows)});
    for (int y = glyph.Top; y < glyph.Bottom; ++y) {
        std::uint32_t* row = surface.Row(y);
        for (int x = glyph.Left; x < glyph.Right; ++x) {
            unsigned coverage = Coverage(bitmap, y - top, x - left);
            if (coverage) row[x] = Blend(row[x], ink, coverage);
        }
    }
}

}  // namespace

TTextExtent Measure(const TFont& font, const std::string& text) {
    std::lock_guard lock(Fonts().Lock);
    FT_Face face = SizedFace(font);
    // Without a face even the height is 0, whereas empty text with a face still has the line
    // height.
    if (!face) return {0, 0};
    int width = LayOut(face, text, [](FT_GlyphSlot, int) {});
    return {width, MetricsOf(face).height};
}

void Draw(TSurface& surface, int x, int y, const TRect& clip, const TFont& font, TColor background,
          const std::string& text) {
    std::lock_guard lock(Fonts().Lock);
    FT_Face face = SizedFace(font);
    if (!face) return;
    FaceMetrics metrics = MetricsOf(face);
    // This first pass only finds the width, as the whole background must be down before any glyph;
    // filling glyph by glyph would erase parts reaching into a neighbour.
    int width = LayOut(face, text, [](FT_GlyphSlot, int) {});
    TRect cell = ClippedCell(surface, x, y, width, metrics.height, clip);
    if (cell.Left >= cell.Right || cell.Top >= cell.Bottom) return;
    Fill(surface, cell, ColorToPixel(background));
    std::uint32_t ink = ColorToPixel(font.Color);
    LayOut(face, text, [&](FT_GlyphSlot slot, int origin) {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        // bitmap_top counts upwards from the baseline, so it is subtracted: y 10, ascent 13 and
        // top 9 start the bitmap at row 14. Parts overhanging the cell are cut off.
        PaintGlyph(surface, cell, slot->bitmap, x + origin + slot->bitmap_left, y + metrics.ascent - slot->bitmap_top, ink);
    });
}

}  // namespace zp::text
