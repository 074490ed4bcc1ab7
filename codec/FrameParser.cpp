// The one frame-record parser, its byte sources, and the header's caps.
#include "codec/FrameParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/ByteCursor.h"

namespace zoetrel {

using codec::LoadU16;
using codec::LoadU32;

namespace {

std::uint8_t* NewPayload(const TAllocator& allocator, std::uint64_t size) {
    return static_cast<std::uint8_t*>(allocator.Allocate(static_cast<std::size_t>(size)));
}

class TTemporaryBlock {
public:
    TTemporaryBlock(const TAllocator& allocator, std::uint64_t size)
        : allocator_(allocator), size_(static_cast<std::size_t>(size)), data_(NewPayload(allocator, size)) {}
    ~TTemporaryBlock() { allocator_.Release(data_, size_); }
    TTemporaryBlock(const TTemporaryBlock&) = delete;
    TTemporaryBlock& operator=(const TTemporaryBlock&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    const TAllocator& allocator_;
    std::size_t size_;
    std::uint8_t* data_;
};

// A source error, with the refusal of where it happened.
[[noreturn]] void ReadFailed(const EByteSourceError& e, int index, std::int64_t at) {
    throw EFlicRefused({e.what(), index, at}, EFlicRefused::TKind::Read, e.Code, e.what());
}

std::string Hex16(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string PictureText(const TFlicHeader& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

}  // namespace

std::string TFlicRefusal::Text() const {
    if (Record < 0) return Reason;
    return "frame record " + std::to_string(Record) + " at offset " + std::to_string(Offset) + ": " + Reason;
}

// ---- the parser ---------------------------------------------------------------

// The chunks of the record being read. Their payloads are held here until
// the record takes them all, entries sized to the count, or freed if it never does.
class TFrameParser::TChunksRead {
public:
    explicit TChunksRead(const TAllocator& allocator) : allocator_(allocator) {}
    ~TChunksRead() {
        for (std::uint16_t j = 0; j < count_; ++j) allocator_.Release(entries_[j].data, entries_[j].size - ChunkHeaderSize);
    }
    TChunksRead(const TChunksRead&) = delete;
    TChunksRead& operator=(const TChunksRead&) = delete;

    // The entry holds its payload from here on; at most MaxChunks are added.
    void Hold(const TChunkEntry& entry) { entries_[count_++] = entry; }
    TChunkEntries Take() {
        TChunkEntries taken(entries_, count_, allocator_);
        count_ = 0;
        return taken;
    }

private:
    const TAllocator& allocator_;
    TChunkEntry entries_[MaxChunks];
    std::uint16_t count_ = 0;
};

TFrameParser::TFrameParser(const TFlicHeader& header, std::uint64_t payloadBudget, const TAllocator& allocator)
    : allocator_(allocator),
      pictureSize_(static_cast<std::uint64_t>(header.width) * header.height),
      budget_(payloadBudget),
      budgetAtStart_(payloadBudget) {}

void TFrameParser::Read(TByteSource& source, int index, TFrameRecord& record, bool asOneBlock) {
    index_ = index;
    const std::int64_t start = source.Position();
    position_ = start;
    record.header.chunks = 0;
    try {
        end_ = "the file";
        if (source.Remaining() < FrameHeaderSize) EndsInside(source, start, "the 16-byte frame header");
        std::uint8_t raw[FrameHeaderSize];
        source.Read(raw, sizeof raw);
        const TFrameHeader header = TFrameHeader::FromBytes(raw);
        if (header.size < FrameHeaderSize)
            Refuse("frame size " + std::to_string(header.size) + " is below its 16-byte header");
        if (header.chunks > MaxChunks)
            Refuse(std::to_string(header.chunks) + " chunks (a frame record holds at most " + std::to_string(MaxChunks) + ")");
        position_ += FrameHeaderSize;
        TChunksRead chunks(allocator_);
        if (asOneBlock)
            ReadChunksFromOneBlock(source, header, chunks);
        else
            ReadChunks(source, header.chunks, chunks);
        // Frames whose chunks do not fill them, or whose copy chunk was resized, end where their size says.
        // A last frame's size may count bytes past the end: it ends with the bytes,
        // where a file would let the seek go but a block in memory cannot.
        const std::uint64_t left = std::min<std::uint64_t>(source.Remaining(), INT64_MAX / 2);
        const std::int64_t bytesEnd = source.Position() + static_cast<std::int64_t>(left);
        const std::int64_t end = std::min<std::int64_t>(start + header.size, bytesEnd);
        if (position_ != end) source.Seek(end);
        record.chunks = chunks.Take();
        record.header = header;
    } catch (const EByteSourceError& e) {
        ReadFailed(e, index, position_);
    }
}

void TFrameParser::ReadChunksFromOneBlock(TByteSource& source, const TFrameHeader& header, TChunksRead& chunks) {
    if (header.chunks == 0) return;
    // A last frame whose size counts bytes past the end is read as far as the file goes.
    const std::uint64_t wanted = header.size - FrameHeaderSize;
    const std::uint64_t blockSize = std::min<std::uint64_t>(wanted, source.Remaining());
    TTemporaryBlock block(allocator_, blockSize);
    if (blockSize) source.Read(block.data(), static_cast<std::size_t>(blockSize));
    TMemorySource in({block.data(), static_cast<std::size_t>(blockSize)});
    if (blockSize == wanted) end_ = "its frame record";
    ReadChunks(in, header.chunks, chunks);
}

void TFrameParser::ReadChunks(TByteSource& in, std::uint16_t count, TChunksRead& chunks) {
    for (std::uint16_t j = 0; j < count; ++j) {
        TChunkEntry entry = ReadChunkHeader(in);
        const std::uint64_t payload = entry.size - ChunkHeaderSize;
        // Nothing is allocated for bytes the file does not have.
        if (payload > in.Remaining())
            EndsInside(in, position_ + static_cast<std::int64_t>(ChunkHeaderSize),
                       "a " + std::to_string(payload) + "-byte chunk payload");
        if (payload > budget_)
            Refuse("the payloads of the records read add up to more than " + std::to_string(budgetAtStart_) +
                   " bytes, twice the file's size and 1 MiB: the records overlap");
        budget_ -= payload;
        entry.data = NewPayload(allocator_, payload);
        chunks.Hold(entry);
        if (payload) in.Read(entry.data, static_cast<std::size_t>(payload));
        position_ += entry.size;
    }
}

TChunkEntry TFrameParser::ReadChunkHeader(TByteSource& in) {
    if (in.Remaining() < ChunkHeaderSize) EndsInside(in, position_, "a chunk header");
    std::uint8_t raw[ChunkHeaderSize];
    in.Read(raw, sizeof raw);
    TChunkEntry entry{LoadU32(raw), LoadU16(raw + 4), nullptr};
    // Some encoders store a copy chunk's size short: its payload is always one picture.
    if (entry.type == FLI_COPY) entry.size = static_cast<std::uint32_t>(pictureSize_ + ChunkHeaderSize);
    if (entry.size < ChunkHeaderSize)
        Refuse("chunk size " + std::to_string(entry.size) + " is below its 6-byte header");
    return entry;
}

void TFrameParser::Refuse(const std::string& reason) const { throw EFlicRefused({reason, index_, position_}); }

void TFrameParser::EndsInside(const TByteSource& in, std::int64_t at, const std::string& what) const {
    const std::uint64_t remaining = in.Remaining();
    // A source seeked past its end cannot say where that is.
    const std::string reason = remaining == 0 ? end_ + std::string(" ends at or before this offset, where ") + what + " starts"
                                              : end_ + std::string(" ends at offset ") +
                                                    std::to_string(at + static_cast<std::int64_t>(remaining)) + ", inside " + what;
    throw EFlicRefused({reason, index_, at}, EFlicRefused::TKind::Read);
}

void ReleaseRecord(TFrameRecord& record) {
    const TAllocator& allocator = record.chunks.Allocator();
    for (TChunkEntry& chunk : record.chunks) {
        allocator.Release(chunk.data, chunk.size - ChunkHeaderSize);
        chunk.data = nullptr;
    }
    record.chunks = {};
    record.header.chunks = 0;
}

// ---- the header ---------------------------------------------------------------

TFlicRefusal CheckHeader(const TFlicHeader& header) {
    if (header.type != FLI_MAGIC && header.type != FLC_MAGIC) return {"not a FLIC file (magic " + Hex16(header.type) + ")", -1, 4};
    if (header.depth != 0 && header.depth != 8)
        return {"unsupported colour depth: " + std::to_string(header.depth) + " bits per pixel (8-bit files only)", -1, 12};
    if (header.frames < 1) return {"no frames", -1, 6};
    if (header.frames > MaxFrames)
        return {"too many frames: " + std::to_string(header.frames) + " (the limit is " + std::to_string(MaxFrames) + ")", -1, 6};
    if (header.width == 0 || header.height == 0) return {"no picture: " + PictureText(header), -1, 8};
    if (header.width > MaxPictureSide || header.height > MaxPictureSide)
        return {"picture too large: " + PictureText(header) + " (the limit is " + std::to_string(MaxPictureSide) + " a side)", -1, 8};
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * header.height;
    if (pixels > MaxPicturePixels)
        return {"picture too large: " + PictureText(header) + " is " + std::to_string(pixels) + " pixels (the limit is " +
                    std::to_string(MaxPicturePixels) + ")",
                -1, 8};
    return {};
}

}  // namespace zoetrel
