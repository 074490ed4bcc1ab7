// Text through the font module, loaded at the first text measured or drawn.
// Without it text is as without any font: no extent, nothing drawn.
#include "platform/graphics/Text.h"

#include <errno.h>  // program_invocation_short_name
#include <cstdio>

#include "platform/graphics/TextEngine.h"
#include "platform/runtime/Modules.h"

namespace zp::text {
namespace {

const TTextEngine* Engine() {
    static const TTextEngine* engine = [] {
        std::string error;
        using TEntry = const TTextEngine* (*)();
        auto entry = reinterpret_cast<TEntry>(ModuleEntry(kTextModule, kTextEntry, &error));
        if (!entry) std::fprintf(stderr, "%s: text is not drawn: %s\n", program_invocation_short_name, error.c_str());
        return entry ? entry() : nullptr;
    }();
    return engine;
}

}  // namespace

TTextExtent Measure(const TFont& font, const std::string& text) {
    const TTextEngine* engine = Engine();
    return engine ? engine->measure(font, text) : TTextExtent{0, 0};
}

void Draw(TSurface& surface, int x, int y, const TRect& clip, const TFont& font, TColor background,
          const std::string& text) {
    if (const TTextEngine* engine = Engine()) engine->draw(surface, x, y, clip, font, background, text);
}

}  // namespace zp::text
