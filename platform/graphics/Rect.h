// A rectangle: left and top inside, right and bottom outside.
#pragma once

namespace zp {

struct TRect {
    int Left, Top, Right, Bottom;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }

}  // namespace zp
