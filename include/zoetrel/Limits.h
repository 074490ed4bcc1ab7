// Every cap on what a file, a resource or an option may ask for, with why.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetrel {

// The frame table's records bound the file.
constexpr int MaxFrames = 4000;  // not counting the ring frame
constexpr int FrameTableSize = MaxFrames + 1;  // the frames and the ring frame
constexpr int MaxChunks = 100;  // chunk entries of one frame record

// Beyond these a header's claimed picture costs gigabytes before one byte of it is read.
constexpr int MaxPictureSide = 16384;
constexpr std::uint64_t MaxPicturePixels = 64 * 1024 * 1024;

// Records whose chunks overlap could hold a file many times over. Real files
// hold about their own size, so twice that plus this slack is far beyond any.
constexpr std::uint64_t PayloadSlack = 1024 * 1024;
constexpr std::uint64_t MemoryPayloadBudget(std::uint64_t fileSize) { return 2 * fileSize + PayloadSlack; }

// An icon bigger than this is not an icon; refusing it keeps a bad resource from asking for gigabytes.
constexpr std::int32_t MaxIconSide = 4096;

// Beyond this a glyph bitmap is megabytes; a font size from a form file has no business there.
constexpr int MinFontPixels = 1;
constexpr int MaxFontPixels = 1024;

// The command's --size: as large as the largest picture a file may have.
constexpr int MaxSizeOption = MaxPictureSide;

}  // namespace zoetrel
