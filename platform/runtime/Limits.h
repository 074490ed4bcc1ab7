// The platform's own caps on what a resource, a font or an allocation may
// ask for, with why. The product's caps on files are its own.
#pragma once

#include <cstdint>

namespace zp {

// An icon bigger than this is not an icon; refusing it keeps a bad resource from asking for gigabytes.
constexpr std::int32_t MaxIconSide = 4096;

// Beyond this a glyph bitmap is megabytes; a font size from a form file has no business there.
constexpr int MinFontPixels = 1;
constexpr int MaxFontPixels = 1024;

// Beyond this no allocator can deliver (sanitizer allocators abort instead of failing).
constexpr std::uint64_t LargestBlock = std::uint64_t{1} << 40;

// A DIB's pixels in bytes; beyond a gigabyte a bitmap is a bad size, not a picture.
constexpr unsigned MaxDibBytes = 1u << 30;

}  // namespace zp
