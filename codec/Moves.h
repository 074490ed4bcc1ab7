// Copies and fills of a size known only at run time, made of moves of a
// fixed size: a call sized to each short packet costs more than the packet.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zoetrel::decode {

template <std::size_t N>
void Move(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, N);
}

// n bytes by moves of a fixed size, never a call sized to n: two that
// overlap, of the widest size that fits, or blocks and one overlapping last.
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n > 32) {
        for (std::size_t done = 0; done + 16 < n; done += 16) Move<16>(to + done, from + done);
        Move<16>(to + n - 16, from + n - 16);
    } else if (n >= 16) {
        Move<16>(to, from);
        Move<16>(to + n - 16, from + n - 16);
    } else if (n >= 8) {
        Move<8>(to, from);
        Move<8>(to + n - 8, from + n - 8);
    } else if (n >= 4) {
        Move<4>(to, from);
        Move<4>(to + n - 4, from + n - 4);
    } else if (n >= 2) {
        Move<2>(to, from);
        Move<2>(to + n - 2, from + n - 2);
    } else if (n == 1) {
        *to = *from;
    }
}

// Eight bytes of one pixel over and over, low byte first.
template <int Bytes>
std::uint64_t PixelPattern(std::uint64_t pixel) {
    std::uint64_t spread = 0;
    for (int shift = 0; shift < 64; shift += 8 * Bytes) spread |= std::uint64_t{1} << shift;
    return pixel * spread;
}
template <int Bytes>
std::uint64_t PixelAt(const std::uint8_t* pixel) {
    std::uint64_t value = 0;
    for (int b = 0; b < Bytes; ++b) value |= std::uint64_t{pixel[b]} << (8 * b);
    return value;
}

// The same pattern from its byte `Phase` on. Bytes the two shifted copies
// both hold are the same pixel byte, so they may overlap.
template <int Bytes, int Phase>
std::uint64_t PatternFrom(std::uint64_t pattern) {
    if constexpr (Phase == 0)
        return pattern;
    else
        return (pattern >> (8 * Phase)) | (pattern << (8 * (Bytes - Phase)));
}

inline void Store64(std::uint8_t* to, std::uint64_t pattern) {
    if constexpr (std::endian::native == std::endian::big) pattern = __builtin_bswap64(pattern);
    std::memcpy(to, &pattern, sizeof pattern);
}

// A pixel `count` times: 8-byte stores a whole number of pixels apart, and
// a last one that ends with the run (its pattern starts where it lands).
template <int Bytes>
[[gnu::always_inline]] inline void FillPixels(std::uint8_t* to, const std::uint8_t* pixel, std::size_t count) {
    const std::size_t bytes = count * Bytes;
    if (bytes < 8) {
        for (std::size_t k = 0; k < count; ++k) std::memcpy(to + k * Bytes, pixel, Bytes);
        return;
    }
    constexpr std::size_t kStep = 8 - 8 % Bytes;
    const std::uint64_t pattern = PixelPattern<Bytes>(PixelAt<Bytes>(pixel));
    Store64(to, pattern);
    for (std::size_t done = kStep; done + 8 < bytes; done += kStep) Store64(to + done, pattern);
    Store64(to + bytes - 8, PatternFrom<Bytes, (Bytes - 8 % Bytes) % Bytes>(pattern));
}

}  // namespace zoetrel::decode
