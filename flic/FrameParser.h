// FLIC frame records parsed from any byte source, one record at a time, with
// every size checked against the bytes really there. Needs no component,
// thread or window, only files and memory from the run-time layer:
//
//   TFileSource source;                       // or a TByteSource of your own
//   ... AssignFile/Reset source.file, read the 128-byte header into raw ...
//   const TFlicHeader header = TFlicHeader::FromBytes(raw);
//   if (const TFlicRefusal r = CheckHeader(header); !r.Reason.empty()) return Refuse(r);
//   source.Seek(FirstFrameOffset(header));
//   TFrameParser parser(header);              // or (header, MemoryPayloadBudget(fileSize))
//   for (int i = 0; i <= header.frames; ++i) {
//       if (i == header.frames && EndsBeforeRingFrame(source)) break;
//       TFrameRecord record{};
//       parser.Read(source, i, record);       // EFlicFormatError, EFlicReadError
//       for (const TChunkEntry& chunk : record.chunks) ...   // header.chunks of them
//       ReleaseRecord(record);
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/ByteCursor.h"
#include "platform/runtime/System.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel {

// A file refused for what its bytes say.
class EFlicFormatError : public zp::Exception {
public:
    explicit EFlicFormatError(TFlicRefusal refusal) : zp::Exception(refusal.Text()), Refusal(std::move(refusal)) {}
    TFlicRefusal Refusal;
};

// A frame record that could not be read: the file ends inside it, or the read
// itself failed. Still the run-time's I/O error, with its code and message.
class EFlicReadError : public zp::EInOutError {
public:
    EFlicReadError(int code, const std::string& message, TFlicRefusal refusal)
        : zp::EInOutError(code, message), Refusal(std::move(refusal)) {}
    TFlicRefusal Refusal;
};

// Where the parser's bytes come from. Reads are exact: a source delivers all
// it is asked for or raises a zp::EInOutError. A sequential source may refuse
// to seek backwards the same way.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::int64_t Position() const = 0;
    // Bytes from the position to the end. A source that cannot tell answers
    // an upper bound: nothing larger is ever allocated.
    virtual std::uint64_t Remaining() const = 0;
    virtual void Read(void* into, std::size_t count) = 0;
    virtual void Seek(std::int64_t position) = 0;
};

// An untyped file opened with record size 1; DiskPosition follows every
// read and seek, Size is the file's as taken when it was opened.
class TFileSource : public TByteSource {
public:
    std::int64_t Position() const override { return DiskPosition; }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;

    zp::TUntypedFile file;
    std::int64_t DiskPosition = 0;
    std::int64_t Size = 0;
};

// Bytes already in memory, e.g. a whole frame record read at once.
class TBlockSource : public TByteSource {
public:
    TBlockSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), cursor_(data, size) {}
    std::int64_t Position() const override { return static_cast<std::int64_t>(size_ - cursor_.remaining()); }
    std::uint64_t Remaining() const override { return cursor_.remaining(); }
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    zp::ByteCursor cursor_;
};

class TFrameParser {
public:
    static constexpr std::uint64_t NoBudget = UINT64_MAX;

    // payloadBudget: the payload bytes all records read by this parser may
    // hold together; memory playback passes MemoryPayloadBudget(file size).
    explicit TFrameParser(const TFlicHeader& header, std::uint64_t payloadBudget = NoBudget);

    // Reads frame record `index` (the number refusals give) from the
    // source's position into `record`, which must hold no payloads, and
    // leaves the source at the record's end as its size field says.
    // asOneBlock reads the record with one read and takes its chunks from
    // that block. On an exception the record holds nothing.
    void Read(TByteSource& source, int index, TFrameRecord& record, bool asOneBlock = false);

private:
    class TChunksRead;
    void ReadChunksFromOneBlock(TByteSource& source, const TFrameHeader& header, TChunksRead& chunks);
    void ReadChunks(TByteSource& in, std::uint16_t count, TChunksRead& chunks);
    TChunkEntry ReadChunkHeader(TByteSource& in);
    [[noreturn]] void Refuse(const std::string& reason) const;
    // The source ends inside `what`, which starts at file offset `at`.
    [[noreturn]] void EndsInside(const TByteSource& in, std::int64_t at, const std::string& what) const;

    std::uint64_t pictureSize_;
    std::uint64_t budget_;
    std::uint64_t budgetAtStart_;
    int index_ = 0;
    std::int64_t position_ = 0;    // file offset of what the record reads next
    const char* end_ = "the file";  // what ends where the bytes run out
};

// Releases every payload of the record and leaves it with no chunks.
void ReleaseRecord(TFrameRecord& record);

// Why the header cannot be played (empty Reason: it can): a FLIC magic, 1 to
// MaxFrames frames, and a picture of at least one pixel within the caps.
TFlicRefusal CheckHeader(const TFlicHeader& header);

// FLI leaves the frame offsets 0: its first frame follows the header.
inline std::uint32_t FirstFrameOffset(const TFlicHeader& header) {
    return header.type == FLI_MAGIC ? static_cast<std::uint32_t>(FlicHeaderSize) : header.oframe1;
}

// 1/70 s to milliseconds, rounded to nearest; saturates at the 32-bit range.
std::int32_t FliSpeedToMilliseconds(std::int32_t speed);

// A file may end exactly where its ring frame would start: then it has none.
inline bool EndsBeforeRingFrame(const TByteSource& source) { return source.Remaining() == 0; }

}  // namespace zoetrel
