// The file and frame headers as the reader decodes and judges them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/runtime/ByteCursor.h"
#include "flic/FrameParser.h"

namespace zoetrel {

using zp::LoadU16;
using zp::LoadU32;

// Each field is loaded from its fixed byte offset, so the struct's own padding never matters.
TFlicHeader TFlicHeader::FromBytes(const std::uint8_t (&raw)[FlicHeaderSize]) {
    TFlicHeader h{};
    h.size = LoadU32(raw + 0);
    h.type = LoadU16(raw + 4);
    h.frames = LoadU16(raw + 6);
    h.width = LoadU16(raw + 8);
    h.height = LoadU16(raw + 10);
    h.depth = LoadU16(raw + 12);
    h.flags = LoadU16(raw + 14);
    // The unsigned value is taken as signed, so a stored 0xFFFFFFFF becomes -1.
    h.speed = static_cast<std::int32_t>(LoadU32(raw + 16));
    std::memcpy(h.unread1, raw + 20, sizeof h.unread1);
    h.oframe1 = LoadU32(raw + 80);
    h.oframe2 = LoadU32(raw + 84);
    std::memcpy(h.unread2, raw + 88, sizeof h.unread2);
    return h;
}

TFrameHeader TFrameHeader::FromBytes(const std::uint8_t (&raw)[FrameHeaderSize]) {
    TFrameHeader h{};
    h.size = LoadU32(raw + 0);
    h.magic = LoadU16(raw + 4);
    h.chunks = LoadU16(raw + 6);
    std::memcpy(h.reserved, raw + 8, sizeof h.reserved);
    return h;
}

std::int32_t FliSpeedToMilliseconds(std::int32_t speed) {
    // A speed of 5 gives 5 * 1000 / 70 = 71.43, so 71 ms. Floating point is needed because speed *
    // 1000 overflows 32 bits from 2147484 up.
    const long double ms = std::round(static_cast<long double>(speed) * 1000 / 70);
    constexpr auto low = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto high = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    // The clamp must precede the cast: 2147483647 gives about 3.07e10 ms, and converting a
    // floating value outside the integer's range is undefined.
    return static_cast<std::int32_t>(std::clamp(ms, low, high));
}

}  // namespace zoetrel
