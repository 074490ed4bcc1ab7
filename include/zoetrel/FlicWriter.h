// TFlicWriter: writes FLI and FLC animations, frame by frame, small and in a
// form that FFmpeg, Pillow and GIMP decode to the same pictures as we do.
//
//   zoetrel::TFlicWriter writer("out.flc", {.kind = zoetrel::TFlicKind::FLC, .width = 320, .height = 200});
//   for (...) writer.AddFrame(pixels, palette);   // width * height indices, 256 colours
//   writer.Finish();
//
// With `pixels` other than Indexed8 the frames are colours instead, given to
// AddColourFrame: 15-bit FLC (magic 0xAF12), 16-bit FLX (0xAF44) or 24-bit FLC.
//
// Memory stays at a few pictures whatever the frame count: records are
// written as they come and the header is completed by Finish.
//
// A file path is never written in place: the frames go to a new file beside
// it, renamed over the path by Finish, and removed on any failure or when the
// writer is destroyed unfinished. A path naming something other than a
// regular file (a folder, a device, a FIFO) is refused before anything is
// written; a symbolic link is followed and the file it names replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel {

struct TFlicWriterOptions {
    TFlicKind kind = TFlicKind::FLC;
    int width = 320;
    int height = 200;
    // Milliseconds per frame. FLI stores 1/70 s, rounded to the nearest but
    // never to 0 for a speed above 0; the player turns that back into the
    // same milliseconds for any speed that came from an FLI file.
    std::int32_t speed = 70;
    // The ring frame turns the last picture back into the first, for loops.
    bool ringFrame = true;
    // Drops what other decoders need and ours does not (all 256 colours in
    // the first frame, even chunk sizes, a picture chunk in every record, no
    // FLI_COPY at widths other than multiples of 4, ...): a few bytes a
    // frame smaller, but FFmpeg, Pillow and GIMP may show wrong pictures.
    bool compact = false;
    // Palette indices, or colours (FLC only): RGB555 writes depth 15, RGB565
    // depth 16 (magic 0xAF44), BGR24 depth 24.
    TFlicPixels pixels = TFlicPixels::Indexed8;
};

// Refused options or frames, and files that cannot be written.
class EFlicWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a writer's bytes go when they stay with the caller. Append adds at
// the end; Overwrite replaces bytes already appended (the header, at the
// end). Either raises EFlicWriteError (or any exception) to stop the writer.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    virtual void Append(std::span<const std::uint8_t> bytes) = 0;
    virtual void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// A whole file in memory.
class TMemorySink : public TByteSink {
public:
    void Append(std::span<const std::uint8_t> bytes) override;
    void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Bytes written at their offsets to a file the caller opened for writing
// and closes. A failed write raises EFlicWriteError: `lead` followed by the
// system's reason.
class TDescriptorSink : public TByteSink {
public:
    explicit TDescriptorSink(int fd, std::string lead = {}) : fd_(fd), lead_(std::move(lead)) {}
    void Append(std::span<const std::uint8_t> bytes) override;
    void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

private:
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    int fd_;
    std::string lead_;
    std::uint64_t end_ = 0;
};

class TFlicWriter {
public:
    // Checks the options and the path, then creates the file beside it.
    TFlicWriter(const std::filesystem::path& path, const TFlicWriterOptions& options);
    // The sink stays the caller's and must outlive the writer.
    TFlicWriter(TByteSink& sink, const TFlicWriterOptions& options);
    ~TFlicWriter();
    TFlicWriter(TFlicWriter&&) noexcept;
    TFlicWriter& operator=(TFlicWriter&&) noexcept;

    // pixels: width * height palette indices, top row first. An FLI palette
    // keeps 6 bits per channel: each value is rounded to the nearest multiple
    // of 4 (at most 252).
    void AddFrame(std::span<const std::uint8_t> pixels, std::span<const TRGB, 256> palette);
    // The picture shown for delayMs: written once, then repeated unchanged
    // for as many frames of the file's speed as the delay lasts (at least
    // one, rounded to the nearest; one at a speed of 0). CommonSpeed picks
    // the speed that makes every delay of a sequence exact.
    void AddFrame(std::span<const std::uint8_t> pixels, std::span<const TRGB, 256> palette, std::int32_t delayMs);
    // For a colour writer: width * height * BytesPerPixel(pixels) bytes,
    // top row first, each pixel little-endian as TFlicPixels says.
    void AddColourFrame(std::span<const std::uint8_t> pixels);
    void AddColourFrame(std::span<const std::uint8_t> pixels, std::int32_t delayMs);
    // Writes the ring frame and the header; the file is complete afterwards.
    void Finish();

    std::uint64_t BytesWritten() const;
    int FramesWritten() const;  // records, the ring frame not included

private:
    class TImpl;
    TImpl& Live() const;
    std::unique_ptr<TImpl> impl_;
};

// The speed (milliseconds per frame) that shows each of these delays exactly
// as whole frames: their greatest common divisor, or, where that makes more
// than maxFrames frames in all, the most common delay (each frame then shown
// once at least). Delays of 0 or less count as the smallest positive one.
std::int32_t CommonSpeed(std::span<const std::int32_t> delaysMs, int maxFrames);

}  // namespace zoetrel
