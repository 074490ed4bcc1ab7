// Colours: RGB values and the system colours of a stock desktop theme.
#pragma once

#include <cstdint>

namespace zp {

// 0x00BBGGRR; values with the top bit set name a system colour.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clScrollBar = TColor(0x80000000u | 0);
constexpr TColor clBackground = TColor(0x80000000u | 1);
constexpr TColor clWindow = TColor(0x80000000u | 5);
constexpr TColor clWindowText = TColor(0x80000000u | 8);
constexpr TColor clBtnFace = TColor(0x80000000u | 15);
constexpr TColor clBtnText = TColor(0x80000000u | 18);
// Resolves a system colour to its RGB value (0x00BBGGRR).
TColor ColorToRGB(TColor color);
// 0x00RRGGBB as stored in surfaces.
std::uint32_t ColorToPixel(TColor color);

}  // namespace zp
