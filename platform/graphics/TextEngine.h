// What the font module gives the text functions: its Measure and Draw.
// Internal to the platform layer.
#pragma once

#include "platform/graphics/Text.h"

namespace zp::text {

struct TTextEngine {
    TTextExtent (*measure)(const TFont& font, const std::string& text);
    void (*draw)(TSurface& surface, int x, int y, const TRect& clip, const TFont& font, TColor background,
                 const std::string& text);
};

// The module's entry point: extern "C" const TTextEngine* zp_text_engine().
constexpr char kTextModule[] = "ZoetrelPlatformFonts";
constexpr char kTextEntry[] = "zp_text_engine";

}  // namespace zp::text
