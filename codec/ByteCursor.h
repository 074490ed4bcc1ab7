// The one way untrusted bytes are read: a pointer and what remains, with
// little-endian loads that fail (return false) instead of running past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zoetrel::codec {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : p_(data), remaining_(size) {}

    std::size_t remaining() const { return remaining_; }
    const std::uint8_t* position() const { return p_; }

    bool u8(std::uint8_t& out) {
        if (remaining_ < 1) return false;
        out = *p_++;
        --remaining_;
        return true;
    }
    bool s8(int& out) {
        std::uint8_t b;
        if (!u8(b)) return false;
        out = static_cast<std::int8_t>(b);
        return true;
    }
    bool u16(std::uint16_t& out) {
        if (remaining_ < 2) return false;
        out = LoadU16(p_);
        p_ += 2;
        remaining_ -= 2;
        return true;
    }
    bool u32(std::uint32_t& out) {
        if (remaining_ < 4) return false;
        out = LoadU32(p_);
        p_ += 4;
        remaining_ -= 4;
        return true;
    }
    // Hands out the next n bytes, or nullptr (consuming nothing) when fewer remain.
    const std::uint8_t* take(std::size_t n) {
        if (remaining_ < n) return nullptr;
        const std::uint8_t* start = p_;
        p_ += n;
        remaining_ -= n;
        return start;
    }
    bool skip(std::size_t n) { return take(n) != nullptr; }

private:
    const std::uint8_t* p_;
    std::size_t remaining_;
};

}  // namespace zoetrel::codec
