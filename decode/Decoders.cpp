/*
 * Defines decode functions that ignore their arguments: six return false without reading the
 * source or touching the picture or palette, and FillWord returns with its buffer unchanged.
 */
#include "decode/Decoders.h"

namespace zoetrel::decode {

bool DeltaFLC(const std::uint8_t*, std::size_t, std::uint8_t*, int, int) { return false; }
bool DeltaFLI(const std::uint8_t*, std::size_t, std::uint8_t*, int, int) { return false; }
bool ByteRun(const std::uint8_t*, std::size_t, std::uint8_t*, int, int) { return false; }
bool Copy(const std::uint8_t*, std::size_t, std::uint8_t*, int, int) { return false; }
bool Black(const std::uint8_t*, std::size_t, std::uint8_t*, int, int) { return false; }
bool Palette(const std::uint8_t*, std::size_t, TRGB*, bool) { return false; }
void FillWord(std::uint8_t*, std::size_t, std::uint16_t) {}

}  // namespace zoetrel::decode
