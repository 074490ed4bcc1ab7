// Text on surfaces, rendered with FreeType from a font found through
// fontconfig. Width and height measure exactly what Draw paints.
#pragma once

#include <string>

#include "platform/graphics/Canvas.h"

namespace zp::text {

struct TTextExtent {
    int width;
    int height;  // the font's line height: ascent + descent
};

TTextExtent Measure(const TFont& font, const std::string& text);
// Paints the text's cell at (x, y) (its top-left corner), filling the cell
// with `background` first, clipped to `clip` in surface coordinates.
void Draw(TSurface& surface, int x, int y, const TRect& clip, const TFont& font,
          TColor background, const std::string& text);

}  // namespace zp::text
