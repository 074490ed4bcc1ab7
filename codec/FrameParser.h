// FLIC frame records parsed from any byte source, one record at a time, with
// every size checked against the bytes really there. Needs nothing but the
// C++ standard library:
//
//   TFileSource source(path);                 // or a TByteSource of your own
//   const TFlicHeader header = ReadHeader(source);      // EFlicRefused
//   if (const TFlicRefusal r = CheckHeader(header); r.Refused()) throw EFlicRefused(r);
//   source.Seek(FirstFrameOffset(header));
//   TFrameParser parser(header);              // or (header, MemoryPayloadBudget(fileSize))
//   for (int i = 0; i <= header.frames; ++i) {
//       if (i == header.frames && EndsBeforeRingFrame(source)) break;
//       TFrameRecord record{};
//       parser.Read(source, i, record);       // EFlicRefused
//       for (const TChunkEntry& chunk : record.chunks) ...   // header.chunks of them
//       ReleaseRecord(record);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel {

class TFrameParser {
public:
    static constexpr std::uint64_t NoBudget = UINT64_MAX;
    // What a record costs beside its block: the record itself and the
    // allocator's bookkeeping of the block.
    static constexpr std::uint64_t kRecordCost = 128;

    // payloadBudget: the bytes all records read by this parser may hold
    // together, blocks and their bookkeeping; memory playback passes
    // MemoryPayloadBudget(file size).
    explicit TFrameParser(const TFlicHeader& header, std::uint64_t payloadBudget = NoBudget,
                          const TAllocator& allocator = DefaultAllocator());

    // Reads frame record `index` (the number refusals give) from the
    // source's position into `record`, which must hold no payloads, and
    // leaves the source at the record's end as its size field says.
    // asOneBlock reads the record with one read and takes its chunks from
    // that block. On an exception (EFlicRefused) the record holds nothing.
    void Read(TByteSource& source, int index, TFrameRecord& record, bool asOneBlock = false);
    // Record `index` from its headers alone: every size is judged as Read
    // judges it, payloads are seeked past and nothing of them is held.
    TRecordOutline Skim(TByteSource& source, int index);

private:
    class TChunksRead;
    TFrameHeader ReadFrameHeader(TByteSource& source, int index);
    void ReadChunksFromOneBlock(TByteSource& source, const TFrameHeader& header, TChunksRead& chunks);
    void ReadChunks(TByteSource& in, std::uint16_t count, TChunksRead& chunks);
    TChunkEntry ReadChunkHeader(TByteSource& in);
    std::uint64_t ExpectedBytes(const TByteSource& source, const TFrameHeader& header) const;
    void Charge(std::uint64_t bytes);
    [[noreturn]] void Refuse(const std::string& reason) const;
    // The source ends inside `what`, which starts at file offset `at`.
    [[noreturn]] void EndsInside(const TByteSource& in, std::int64_t at, const std::string& what) const;

    const TAllocator& allocator_;
    std::uint64_t pictureSize_;
    std::uint64_t budget_;
    std::uint64_t budgetAtStart_;
    int index_ = 0;
    std::int64_t position_ = 0;    // file offset of what the record reads next
};

// Releases every payload of the record and leaves it with no chunks.
void ReleaseRecord(TFrameRecord& record);

// The 128-byte header from the source's position; a source too short for it,
// or one that fails, is refused with where and why.
TFlicHeader ReadHeader(TByteSource& source);

// Why the header cannot be played (empty Reason: it can): a FLIC magic, 8-bit
// pixels (depth 0 or 8), 1 to MaxFrames frames, and a picture of at least one
// pixel within the caps.
// colours: whether files of 15, 16 and 24 bits a pixel are taken too.
TFlicRefusal CheckHeader(const TFlicHeader& header, bool colours = false);

// What the header's magic and depth say the pixels are; nullopt for a depth no FLIC file has.
// FLC files that say 16 bits hold RGB555 pixels, as FFmpeg reads them; FLX files RGB565.
std::optional<TFlicPixels> PixelsOf(const TFlicHeader& header);

// FLI leaves the frame offsets 0: its first frame follows the header.
inline std::uint32_t FirstFrameOffset(const TFlicHeader& header) {
    return header.type == FLI_MAGIC ? static_cast<std::uint32_t>(FlicHeaderSize) : header.oframe1;
}

// 1/70 s to milliseconds, rounded to nearest; saturates at the 32-bit range.
std::int32_t FliSpeedToMilliseconds(std::int32_t speed);

// A file may end exactly where its ring frame would start: then it has none.
inline bool EndsBeforeRingFrame(const TByteSource& source) { return source.Remaining() == 0; }

}  // namespace zoetrel
