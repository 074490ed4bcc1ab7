// The file and frame headers as the reader decodes and judges them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "codec/ByteCursor.h"
#include "codec/FrameParser.h"

namespace zoetrel {

using codec::LoadU16;
using codec::LoadU32;

// The fields are picked out by byte offset, so the padding of TFlicHeader does not matter. The
// array reference makes the compiler refuse a buffer of another size.
TFlicHeader TFlicHeader::FromBytes(const std::uint8_t (&raw)[FlicHeaderSize]) {
    TFlicHeader h{};
    h.size = LoadU32(raw + 0);
    h.type = LoadU16(raw + 4);
    h.frames = LoadU16(raw + 6);
    h.width = LoadU16(raw + 8);
    h.height = LoadU16(raw + 10);
    h.depth = LoadU16(raw + 12);
    h.flags = LoadU16(raw + 14);
    // Loaded unsigned, then made signed: FF FF FF FF reads as -1.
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

TFlicHeader ReadHeader(TByteSource& source) {
    std::uint8_t raw[FlicHeaderSize] = {};
    const std::uint64_t available = source.Remaining();
    if (available < FlicHeaderSize) {
        const auto end = static_cast<std::int64_t>(source.Position() + available);
        // Too short for a header, but its magic may still say it is no FLIC file at all.
        constexpr std::size_t kMagicEnd = 6;
        if (available >= kMagicEnd) {
            source.Read(raw, kMagicEnd);
            TFlicHeader header{};
            header.type = LoadU16(raw + 4);
            // Only the type is filled in here, the other fields stay zero. A short file with one
            // of these two magics falls through to the message about its length.
            if (header.type != FLI_MAGIC && header.type != FLC_MAGIC) throw EFlicRefused(CheckHeader(header));
        }
        throw EFlicRefused({"the file ends at offset " + std::to_string(end) + ", inside the 128-byte header", -1, end},
                           EFlicRefused::TKind::Read);
    }
    try {
        source.Read(raw, sizeof raw);
    } catch (const EByteSourceError& e) {
        throw EFlicRefused({e.what(), -1, source.Position()}, EFlicRefused::TKind::Read, e.Code, e.what());
    }
    return TFlicHeader::FromBytes(raw);
}

// The speed counts 70ths of a second: 5 gives 71.43, so 71 ms. A half rounds away from zero.
std::int32_t FliSpeedToMilliseconds(std::int32_t speed) {
    // Widened before the multiplication, which would overflow a 32-bit integer from 2147484 up.
    const long double ms = std::round(static_cast<long double>(speed) * 1000 / 70);
    constexpr auto low = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto high = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    // Clamped while still floating: a speed of 2147483647 comes to about 30.7 billion ms, and
    // converting a value out of range to int32 is undefined.
    return static_cast<std::int32_t>(std::clamp(ms, low, high));
}

}  // namespace zoetrel
