// TFlicReader: the pictures of a FLI or FLC file, one after another, with no
// thread, window or component. Every size in the file is checked against the
// bytes really there and against the caps of Limits.h.
//
//   zoetrel::TFlicReader reader("anim.flc");           // throws EFlicRefused for a refused header
//   while (const zoetrel::TFlicFrame* frame = reader.Next()) {
//       show(frame->Pixels, frame->Palette);           // width * height indices, 256 colours
//   }
//   if (reader.State() == zoetrel::TFlicReader::TState::Refused)
//       report(reader.Refusal().Text());               // damaged: where and why
//
// Streamed by default: memory stays at the picture, the palette and one
// record whatever the frame count. TReadMode::Memory reads every record at
// once (within the payload budget) for hosts that seek often.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel {

// The rows a frame changed: [First, First + Count).
struct TRowBand {
    int First = 0;
    int Count = 0;
};

// What a frame's palette shows before any palette chunk: every entry black.
inline constexpr TRGB kBlackPalette[256]{};

struct TFlicFrame {
    int Index = 0;   // the picture: 0 to Frames() - 1; a ring frame shows picture 0 again
    int Record = 0;  // the frame record that made it (Frames() for the ring frame)
    // width * height palette indices, top row first; in a colour file
    // (Format not Indexed8) width * height pixels of BytesPerPixel(Format) bytes.
    std::span<const std::uint8_t> Pixels;
    TFlicPixels Format = TFlicPixels::Indexed8;
    // 8-bit colours: an FLI's 6-bit values times 4; all black in a colour file.
    std::span<const TRGB, 256> Palette{kBlackPalette};
    bool PaletteChanged = false;           // since the previous frame given (always for the first)
    TRowBand ChangedRows;                  // since the previous frame given (every row for the first)
    std::int32_t Delay = 0;                // milliseconds until the next frame
};

// A chunk type the decoders do not know, met while applying a record.
struct TUnknownChunk {
    std::uint16_t Type = 0;
    int Record = 0;
    std::int64_t Offset = -1;  // of its chunk header in the file, as the chunk sizes place it
};
using TUnknownChunkHandler = std::function<void(const TUnknownChunk&)>;

// Where a record lies, as far as the reader has read.
struct TRecordLayout {
    std::int64_t Offset = 0;
    std::uint32_t Size = 0;
    std::uint16_t Chunks = 0;
};

class TFlicReader {
public:
    enum class TReadMode : std::uint8_t { Stream, Memory };
    enum class TState : std::uint8_t { Open, AtEnd, Refused };
    // Which files a host takes: palettised ones alone (colour files are then
    // refused with the reason), or those of 15, 16 and 24 bits a pixel too.
    enum class TAccept : std::uint8_t { Indexed, Colours };

    // Raise EFlicRefused when the file cannot be opened or its header is refused.
    explicit TFlicReader(const std::filesystem::path& path, TReadMode mode = TReadMode::Stream,
                         TAccept accept = TAccept::Indexed);
    // The source stays the caller's and must outlive the reader.
    explicit TFlicReader(TByteSource& source, TReadMode mode = TReadMode::Stream, TAccept accept = TAccept::Indexed);
    ~TFlicReader();
    TFlicReader(TFlicReader&&) noexcept;
    TFlicReader& operator=(TFlicReader&&) noexcept;

    int Width() const;
    int Height() const;
    int Depth() const;  // bits per pixel as the pixels are: 8, 15, 16 or 24
    TFlicPixels Pixels() const;
    int Frames() const;  // the header's count, the ring frame not included
    // Known once the end is reached on a source that cannot seek back; until
    // then such a source answers true.
    bool HasRingFrame() const;
    std::int32_t DelayMs() const;  // the header's speed, an FLI's 1/70 s converted
    TFlicKind Kind() const;
    // As read, with an FLI's oframe1 set to where its first record starts.
    const TFlicHeader& Header() const;
    const std::vector<TRecordLayout>& Layout() const;

    TState State() const;
    // Why the reader stopped (State() Refused); empty otherwise.
    const TFlicRefusal& Refusal() const;

    // With loop on, Next goes on through the ring frame (or record 0 where
    // there is none) and again from picture 1, for ever.
    void Loop(bool on);
    // Unknown chunk types are skipped; a handler hears of each one.
    void OnUnknownChunk(TUnknownChunkHandler handler);

    // Every record and its chunks as their headers say, payloads seeked past
    // (nothing of them is read), up to the first refused one; the reader's
    // place is kept. Needs a source that can go back.
    struct TOutline {
        std::vector<TRecordOutline> Records;  // the ring frame's last when there is one
        bool HasRingFrame = false;
        TFlicRefusal Refusal;
    };
    TOutline Outline();

    // The next picture, or nullptr after the last (or on a refusal). The frame
    // stays valid until the next call that moves the reader.
    const TFlicFrame* Next();
    // The next Next gives picture 0 again.
    void Rewind();
    // Picture i (0 to Frames() - 1), decoded forward from the nearest point;
    // nullptr when i is out of range or the file is refused before it.
    const TFlicFrame* Seek(int index);

    // From now on the pictures are decoded in `picture`, the caller's, of
    // Width() * Height() * BytesPerPixel(Pixels()) bytes (else
    // std::invalid_argument): the last picture given is copied there first,
    // unless it is there already. It must outlive the reader or the next
    // DecodeInto, and only the reader writes to it meanwhile. A host hands the
    // picture on without a copy of its own (an image over that memory).
    void DecodeInto(std::span<std::uint8_t> picture);

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The frame as 32-bit RGBA, 4 bytes a pixel, alpha 255; `rgba` holds
// width * height * 4 bytes. 5- and 6-bit channels are widened by repeating
// their top bits (31 becomes 255), as FFmpeg shows them.
void ToRGBA(const TFlicFrame& frame, std::span<std::uint8_t> rgba);
std::vector<std::uint8_t> ToRGBA(const TFlicFrame& frame);

}  // namespace zoetrel
