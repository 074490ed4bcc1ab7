// What a surface context asks where to draw. A control answers with its place
// on its form's surface, so drawing follows it as it moves.
#pragma once

#include "platform/graphics/Rect.h"

namespace zp {

class TDrawingHost {
public:
    // The host's rectangle in surface coordinates: the origin of drawing is
    // its top-left corner, and drawing is clipped to it. Asked on every
    // operation, from whichever thread draws.
    virtual TRect AreaOnSurface() const = 0;

protected:
    virtual ~TDrawingHost() = default;
};

}  // namespace zp
