/*
 * Gives each new colour the next free index and keeps the map and the palette in step, so indices
 * from earlier frames stay valid. Index first tries to extend the current palette; if that
 * overflows, it clears both and numbers the frame afresh, failing only if the frame alone has too
 * many colours.
 */
#include "anim/ExactPalette.h"

#include <algorithm>

namespace zoetrel::anim {

void TExactPalette::Preset(std::span<const TColour> colours) {
    Clear();
    for (const TColour& c : colours.first(std::min(colours.size(), palette_.size()))) {
        // The size before insertion is the new index, so A, A, B get 0, 0, 1.
        const auto [at, added] = indexOf_.try_emplace(ColourKey(c.red, c.green, c.blue), static_cast<std::uint8_t>(indexOf_.size()));
        if (added) palette_[at->second] = c;
    }
}

const TAnimFrame* TExactPalette::Index(const TAnimFrame& frame) {
    frame_ = frame;
    frame_.rgb = {};
    if (!IndexAll(frame.rgb)) {
        Clear();
        if (!IndexAll(frame.rgb)) return nullptr;
        // New indices everywhere: every row may differ from the frame before.
        frame_.firstChangedRow = 0;
        frame_.changedRows = frame.height;
    }
    frame_.indices = indices_;
    frame_.palette = &palette_;
    return &frame_;
}

bool TExactPalette::IndexAll(std::span<const std::uint8_t> rgb) {
    indices_.resize(rgb.size() / 3);
    std::uint32_t last = 0xFFFFFFFFu;  // no colour: runs of one colour skip the look-up
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        const std::uint8_t* c = rgb.data() + i * 3;
        const std::uint32_t colour = ColourKey(c[0], c[1], c[2]);
        if (colour != last) {
            auto [at, added] = indexOf_.try_emplace(colour, static_cast<std::uint8_t>(indexOf_.size()));
            // A 257th colour's index would wrap to 0, so its entry is removed before giving up.
            if (added && indexOf_.size() > palette_.size()) {
                indexOf_.erase(at);
                return false;
            }
            if (added) palette_[at->second] = {c[0], c[1], c[2]};
            last = colour;
            lastIndex = at->second;
        }
        indices_[i] = lastIndex;
    }
    return true;
}

void TExactPalette::Clear() {
    indexOf_.clear();
    palette_ = {};
}

}  // namespace zoetrel::anim
