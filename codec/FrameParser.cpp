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

// The record's block while it is read: the offset table sized to the
// chunk count, then each chunk's header and payload as they come. It starts
// at what the record says it holds (within what could be real) and grows
// when chunks run past that; the record takes it cut to what was used.
class TFrameParser::TChunksRead {
public:
    // Nothing is allocated before the first chunk is known to be there.
    TChunksRead(const TAllocator& allocator, std::uint16_t count, std::uint64_t expected)
        : allocator_(allocator), count_(count), used_(TableBytes()), expected_(static_cast<std::size_t>(expected)) {}
    ~TChunksRead() { allocator_.Release(block_, capacity_); }
    TChunksRead(const TChunksRead&) = delete;
    TChunksRead& operator=(const TChunksRead&) = delete;

    // Bytes the block holds for one more chunk of `payload` bytes.
    static std::uint64_t CostOf(std::uint64_t payload) { return sizeof(std::uint32_t) + ChunkHeaderSize + payload; }

    // Stores the chunk's header and gives where its payload goes; at most `count` chunks are added.
    std::uint8_t* Add(std::uint32_t size, std::uint16_t type) {
        const std::size_t bytes = size;
        if (!block_) Resize(std::max(used_ + bytes, TableBytes() + expected_));
        if (capacity_ - used_ < bytes) Resize(std::max(used_ + bytes, std::min(2 * capacity_, used_ + bytes + kGrowth)));
        codec::StoreU32(block_ + sizeof(std::uint32_t) * held_++, static_cast<std::uint32_t>(used_));
        std::uint8_t* at = block_ + used_;
        codec::StoreU32(at, size);
        codec::StoreU16(at + 4, type);
        used_ += bytes;
        return at + ChunkHeaderSize;
    }
    TChunkEntries Take() {
        if (held_ == 0) return {};
        if (capacity_ != used_) Resize(used_);
        TChunkEntries taken(std::exchange(block_, nullptr), std::exchange(capacity_, 0), held_, allocator_);
        return taken;
    }

private:
    static constexpr std::size_t kGrowth = 1 << 20;
    std::size_t TableBytes() const { return sizeof(std::uint32_t) * count_; }
    void Resize(std::size_t capacity) {
        auto* block = static_cast<std::uint8_t*>(allocator_.Allocate(capacity));
        if (block_) std::memcpy(block, block_, std::min(used_, capacity));
        allocator_.Release(block_, capacity_);
        block_ = block;
        capacity_ = capacity;
    }

    const TAllocator& allocator_;
    std::uint16_t count_;
    std::uint16_t held_ = 0;
    std::size_t used_;
    std::size_t expected_;
    std::uint8_t* block_ = nullptr;
    std::size_t capacity_ = 0;
};

TChunkEntries::TChunkEntries(const TChunkEntry* from, std::uint16_t count, const TAllocator& allocator)
    : allocator_(&allocator) {
    std::size_t bytes = sizeof(std::uint32_t) * count;
    for (std::uint16_t j = 0; j < count; ++j) bytes += from[j].size;
    block_ = static_cast<std::uint8_t*>(allocator.Allocate(bytes));
    blockBytes_ = bytes;
    std::size_t at = sizeof(std::uint32_t) * count;
    for (std::uint16_t j = 0; j < count; ++j) {
        codec::StoreU32(block_ + sizeof(std::uint32_t) * j, static_cast<std::uint32_t>(at));
        codec::StoreU32(block_ + at, from[j].size);
        codec::StoreU16(block_ + at + 4, from[j].type);
        const std::size_t payload = from[j].size - ChunkHeaderSize;
        if (payload && from[j].data) std::memcpy(block_ + at + ChunkHeaderSize, from[j].data, payload);
        at += from[j].size;
    }
    size_ = count;
}

TChunkEntry TChunkEntries::operator[](std::size_t j) const {
    const std::uint8_t* at = block_ + LoadU32(block_ + sizeof(std::uint32_t) * j);
    const std::uint32_t size = LoadU32(at);
    return {size, LoadU16(at + 4), size > ChunkHeaderSize ? at + ChunkHeaderSize : nullptr};
}

TFrameParser::TFrameParser(const TFlicHeader& header, std::uint64_t payloadBudget, const TAllocator& allocator)
    : allocator_(allocator),
      pictureSize_(static_cast<std::uint64_t>(header.width) * header.height *
                   static_cast<std::uint64_t>(BytesPerPixel(PixelsOf(header).value_or(TFlicPixels::Indexed8)))),
      budget_(payloadBudget),
      budgetAtStart_(payloadBudget) {}

TFrameHeader TFrameParser::ReadFrameHeader(TByteSource& source, int index) {
    index_ = index;
    const std::int64_t start = source.Position();
    position_ = start;
    if (source.Remaining() < FrameHeaderSize) EndsInside(source, start, "the 16-byte frame header");
    std::uint8_t raw[FrameHeaderSize];
    source.Read(raw, sizeof raw);
    const TFrameHeader header = TFrameHeader::FromBytes(raw);
    if (header.size < FrameHeaderSize) Refuse("frame size " + std::to_string(header.size) + " is below its 16-byte header");
    if (header.chunks > MaxChunks)
        Refuse(std::to_string(header.chunks) + " chunks (a frame record holds at most " + std::to_string(MaxChunks) + ")");
    position_ += FrameHeaderSize;
    return header;
}

namespace {

// Where a record ends: as its size says, or with the bytes when a last
// frame's size counts bytes past the end, where a file would let the seek go
// but a block in memory cannot.
std::int64_t RecordEnd(const TByteSource& source, std::int64_t start, std::uint32_t size) {
    const std::uint64_t left = std::min<std::uint64_t>(source.Remaining(), INT64_MAX / 2);
    return std::min<std::int64_t>(start + size, source.Position() + static_cast<std::int64_t>(left));
}

}  // namespace

TRecordOutline TFrameParser::Skim(TByteSource& source, int index) {
    TRecordOutline outline{source.Position(), 0, {}};
    try {
        const TFrameHeader header = ReadFrameHeader(source, index);
        outline.Size = header.size;
        for (std::uint16_t j = 0; j < header.chunks; ++j) {
            const TChunkEntry entry = ReadChunkHeader(source);
            const std::uint64_t payload = entry.size - ChunkHeaderSize;
            if (payload > source.Remaining())
                EndsInside(source, position_ + static_cast<std::int64_t>(ChunkHeaderSize),
                           "a " + std::to_string(payload) + "-byte chunk payload");
            outline.Chunks.push_back({entry.type, entry.size});
            position_ += entry.size;
            source.Seek(position_);
        }
        const std::int64_t end = RecordEnd(source, outline.Offset, header.size);
        if (position_ != end) source.Seek(end);
    } catch (const EByteSourceError& e) {
        ReadFailed(e, index, position_);
    }
    return outline;
}

void TFrameParser::Read(TByteSource& source, int index, TFrameRecord& record, bool asOneBlock) {
    const std::int64_t start = source.Position();
    record.header.chunks = 0;
    try {
        const TFrameHeader header = ReadFrameHeader(source, index);
        Charge(kRecordCost);
        TChunksRead chunks(allocator_, header.chunks, ExpectedBytes(source, header));
        if (asOneBlock)
            ReadChunksFromOneBlock(source, header, chunks);
        else
            ReadChunks(source, header.chunks, chunks);
        // Frames whose chunks do not fill them, or whose copy chunk was resized, end where their size says.
        const std::int64_t end = RecordEnd(source, start, header.size);
        if (position_ != end) source.Seek(end);
        record.chunks = chunks.Take();
        record.header = header;
    } catch (const EByteSourceError& e) {
        ReadFailed(e, index, position_);
    }
}

namespace {

// A record's bytes read in one block, then the file after it: chunks that
// run past the record's size read on from the file as they do chunk by
// chunk, so both ways of reading give every file the same verdict.
class TBlockThenSource : public TByteSource {
public:
    TBlockThenSource(std::span<const std::uint8_t> block, TByteSource& rest)
        : block_(block), rest_(rest), base_(rest.Position() - static_cast<std::int64_t>(block.size())) {}
    std::int64_t Position() const override { return block_.Remaining() ? base_ + block_.Position() : rest_.Position(); }
    std::uint64_t Remaining() const override { return block_.Remaining() + rest_.Remaining(); }
    void Read(void* into, std::size_t count) override {
        const std::size_t fromBlock = static_cast<std::size_t>(std::min<std::uint64_t>(count, block_.Remaining()));
        block_.Read(into, fromBlock);
        if (count > fromBlock) rest_.Read(static_cast<std::uint8_t*>(into) + fromBlock, count - fromBlock);
    }
    void Seek(std::int64_t position) override { rest_.Seek(position); }

private:
    TMemorySource block_;
    TByteSource& rest_;
    std::int64_t base_;
};

}  // namespace

void TFrameParser::ReadChunksFromOneBlock(TByteSource& source, const TFrameHeader& header, TChunksRead& chunks) {
    if (header.chunks == 0) return;
    // A last frame whose size counts bytes past the end is read as far as the file goes.
    const std::uint64_t wanted = header.size - FrameHeaderSize;
    const std::uint64_t blockSize = std::min<std::uint64_t>(wanted, source.Remaining());
    TTemporaryBlock block(allocator_, blockSize);
    if (blockSize) source.Read(block.data(), static_cast<std::size_t>(blockSize));
    TBlockThenSource in({block.data(), static_cast<std::size_t>(blockSize)}, source);
    ReadChunks(in, header.chunks, chunks);
}

// What a record's chunks will take, as far as its size field can be
// believed: never more than the bytes there, the budget, or what a real
// record of this picture holds. Chunks that turn out larger grow the block.
std::uint64_t TFrameParser::ExpectedBytes(const TByteSource& source, const TFrameHeader& header) const {
    constexpr std::uint64_t kSlack = 64 * 1024;
    const std::uint64_t claimed = header.size - FrameHeaderSize;
    const std::uint64_t believable = std::min({source.Remaining(), budget_, 2 * pictureSize_ + kSlack});
    return std::min(claimed, believable);
}

void TFrameParser::ReadChunks(TByteSource& in, std::uint16_t count, TChunksRead& chunks) {
    for (std::uint16_t j = 0; j < count; ++j) {
        const TChunkEntry entry = ReadChunkHeader(in);
        const std::uint64_t payload = entry.size - ChunkHeaderSize;
        // Nothing is allocated for bytes the file does not have.
        if (payload > in.Remaining())
            EndsInside(in, position_ + static_cast<std::int64_t>(ChunkHeaderSize),
                       "a " + std::to_string(payload) + "-byte chunk payload");
        Charge(TChunksRead::CostOf(payload));
        std::uint8_t* into = chunks.Add(entry.size, entry.type);
        if (payload) in.Read(into, static_cast<std::size_t>(payload));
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

void TFrameParser::Charge(std::uint64_t bytes) {
    if (bytes > budget_)
        Refuse("the records read would hold more than " + std::to_string(budgetAtStart_) +
               " bytes, twice the file's size and 1 MiB: the records overlap");
    budget_ -= bytes;
}

void TFrameParser::Refuse(const std::string& reason) const { throw EFlicRefused({reason, index_, position_}); }

void TFrameParser::EndsInside(const TByteSource& in, std::int64_t at, const std::string& what) const {
    const std::uint64_t remaining = in.Remaining();
    // A source seeked past its end cannot say where that is.
    const std::string reason = remaining == 0 ? "the file ends at or before this offset, where " + what + " starts"
                                              : "the file ends at offset " +
                                                    std::to_string(at + static_cast<std::int64_t>(remaining)) + ", inside " + what;
    throw EFlicRefused({reason, index_, at}, EFlicRefused::TKind::Read);
}

void ReleaseRecord(TFrameRecord& record) {
    record.chunks = {};
    record.header.chunks = 0;
}

// ---- the header ---------------------------------------------------------------

std::optional<TFlicPixels> PixelsOf(const TFlicHeader& header) {
    const bool indexed = header.depth == 0 || header.depth == 8;
    if (header.type == FLI_MAGIC || header.type == FLC_MAGIC) {
        if (indexed) return TFlicPixels::Indexed8;
        if (header.type == FLI_MAGIC) return std::nullopt;
    }
    switch (header.depth) {
    case 15: return TFlicPixels::RGB555;
    case 16: return header.type == FLX_MAGIC ? TFlicPixels::RGB565 : TFlicPixels::RGB555;
    case 24: return TFlicPixels::BGR24;
    default: return std::nullopt;
    }
}

// What a refused depth's reason says is read, for the host that asked.
std::string DepthsRead(const TFlicHeader& header, bool colours) {
    if (!colours) return "8-bit files only";
    if (header.type == FLI_MAGIC) return "an FLI file holds 8-bit pixels";
    return "8, 15, 16 and 24 bits are read";
}

TFlicRefusal CheckHeader(const TFlicHeader& header, bool colours) {
    if (header.type != FLI_MAGIC && header.type != FLC_MAGIC && header.type != FLX_MAGIC)
        return {"not a FLIC file (magic " + Hex16(header.type) + ")", -1, 4};
    const std::optional<TFlicPixels> layout = PixelsOf(header);
    if (!layout || (*layout != TFlicPixels::Indexed8 && !colours))
        return {"unsupported colour depth: " + std::to_string(header.depth) + " bits per pixel (" + DepthsRead(header, colours) + ")", -1,
                12};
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
