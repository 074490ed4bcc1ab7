// What the animation writers need of a frame, whoever decoded it: its
// palette indices and its 256 colours (or, for a picture of colours, its RGB
// pixels), the rows that changed since the frame before it, and how long it
// shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <stdexcept>

namespace zoetrel::anim {

struct TColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const TColour&) const = default;
};

using TPalette = std::array<TColour, 256>;

struct TAnimFrame {
    int width = 0, height = 0;
    std::span<const std::uint8_t> indices{};  // width * height, top row first
    const TPalette* palette = nullptr;
    // Rows [firstChangedRow, firstChangedRow + changedRows) may differ from the
    // frame before; every other row is the same. Ignored for the first frame.
    int firstChangedRow = 0, changedRows = 0;
    int delayMs = 0;  // how long the frame shows
    // A picture of colours instead: width * height * 3 bytes, R G B, top row
    // first; `indices` is then empty and `palette` null.
    std::span<const std::uint8_t> rgb{};

    bool IsRgb() const { return !rgb.empty(); }
};

// A frame or an output the writers cannot take, with the reason.
struct EAnimError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Receives the encoded file's bytes in order; returns false (with errno set)
// when it cannot take them.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// An animation writer: frames in order, then Finish, which writes the file's
// last bytes. Throws EAnimError with the reason when a frame does not fit the
// picture or the sink fails.
class TAnimWriter {
public:
    virtual ~TAnimWriter() = default;
    virtual void Add(const TAnimFrame& frame) = 0;
    virtual void Finish() = 0;
};

// Throws unless `frame` is a whole frame of a width x height picture.
void CheckFrame(const TAnimFrame& frame, int width, int height);

}  // namespace zoetrel::anim
