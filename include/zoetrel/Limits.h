// Every cap on what a file or an option may ask for, with why. The platform's
// own caps (icons, fonts, blocks) are in platform/runtime/Limits.h.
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

}  // namespace zoetrel
