// FLIC files as gdk-pixbuf animations: every picture is decoded again by
// each iterator from the file's bytes, so an animation costs its file and one
// picture per iterator, whatever its frame count.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zoetrel::pixbuf {

// A delay below this shows for this long, so that a viewer never spins.
inline constexpr int MinDelayMs = 10;

// Reads the file through once. Gives nullptr with `error` set when not one
// picture can be had; a damaged file gives its good pictures and sets
// `error` with the reason as well.
GdkPixbufAnimation* NewFlicAnimation(std::vector<std::uint8_t> bytes, GError** error);

// Whether the first bytes can start a FLIC file, judged as soon as the
// header is there: false with `error` set (the reader's reason) otherwise.
// With fewer bytes than a header it answers true and leaves the sizes alone.
bool JudgeHeader(std::span<const std::uint8_t> bytes, int& width, int& height, GError** error);

}  // namespace zoetrel::pixbuf
