// The FLIC file's records as the reader holds them, and what it says when it
// refuses a file. A leaf: usable without the component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zoetrel/Limits.h"

namespace zoetrel {

constexpr std::uint16_t FLI_MAGIC = 0xAF11;
constexpr std::uint16_t FLC_MAGIC = 0xAF12;
constexpr std::uint16_t FLX_MAGIC = 0xAF44;  // FLC's layout, pixels that are colours
constexpr std::size_t FlicHeaderSize = 128;
constexpr std::size_t FrameHeaderSize = 16;
constexpr std::size_t ChunkHeaderSize = 6;

// Where payloads and chunk entries come from. A host may count or fail its
// allocations (the player routes them through its own allocator); a block
// is released with the size it was allocated with.
struct TAllocator {
    void* (*Allocate)(std::size_t size);  // raises std::bad_alloc or the host's own error; 0 bytes may give nullptr
    void (*Release)(void* block, std::size_t size);
};
// operator new and delete.
const TAllocator& DefaultAllocator();

enum class TFlicKind : std::uint8_t {
    FLI,  // magic 0xAF11, speed in 1/70 s, 6-bit COLOR_64 palettes, DELTA_FLI
    FLC,  // magic 0xAF12, speed in milliseconds, COLOR_256 palettes, DELTA_FLC
};

enum TChunkType : std::uint16_t {
    COLOR_256 = 4,
    DELTA_FLC = 7,
    COLOR_64 = 11,
    DELTA_FLI = 12,
    BLACK = 13,
    BYTE_RUN = 15,
    FLI_COPY = 16,
    PSTAMP = 18,
    DTA_BRUN = 25,
    DTA_COPY = 26,
    DTA_LC = 27,
};

// What a picture's pixels are: palette indices, or colours little-endian
// (0RRRRRGGGGGBBBBB, RRRRRGGGGGGBBBBB) or as the bytes B, G, R.
enum class TFlicPixels : std::uint8_t { Indexed8, RGB555, RGB565, BGR24 };
constexpr int BytesPerPixel(TFlicPixels pixels) {
    return pixels == TFlicPixels::Indexed8 ? 1 : pixels == TFlicPixels::BGR24 ? 3 : 2;
}

// The 128-byte file header, decoded from little-endian bytes.
struct TFlicHeader {
    std::uint32_t size;
    std::uint16_t type;  // magic
    std::uint16_t frames;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t depth;
    std::uint16_t flags;
    std::int32_t speed;  // milliseconds once converted
    std::uint8_t unread1[60];  // offsets 20..79
    std::uint32_t oframe1;
    std::uint32_t oframe2;
    std::uint8_t unread2[40];  // offsets 88..127

    static TFlicHeader FromBytes(const std::uint8_t (&raw)[FlicHeaderSize]);
};

struct TFrameHeader {
    std::uint32_t size;  // of the record in the file, this header included
    std::uint16_t magic;
    std::uint16_t chunks;
    std::uint8_t reserved[8];

    static TFrameHeader FromBytes(const std::uint8_t (&raw)[FrameHeaderSize]);
};

struct TChunkEntry {
    std::uint32_t size;  // chunk header included
    std::uint16_t type;
    const std::uint8_t* data;  // size - 6 bytes; null when there are none
};

// The chunks of one frame record in one block from the record's allocator: a
// table of offsets, then each chunk as read (its 6-byte header, with the size
// as applied, and its payload). A record costs about what its bytes in the
// file cost, and a counting allocator sees one block. Entries are handed out
// by value; their payload pointers point into the block.
class TChunkEntries {
public:
    class const_iterator {
    public:
        using value_type = TChunkEntry;
        using difference_type = std::ptrdiff_t;
        const_iterator(const TChunkEntries* entries, std::size_t j) : entries_(entries), j_(j) {}
        TChunkEntry operator*() const { return (*entries_)[j_]; }
        const_iterator& operator++() {
            ++j_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return j_ == other.j_; }

    private:
        const TChunkEntries* entries_;
        std::size_t j_;
    };

    TChunkEntries() = default;
    // A block of copies of the first `count` chunks of `from`.
    TChunkEntries(const TChunkEntry* from, std::uint16_t count, const TAllocator& allocator = DefaultAllocator());
    // Takes over `block` of `blockBytes`, laid out as above with `count` chunks.
    TChunkEntries(std::uint8_t* block, std::size_t blockBytes, std::uint16_t count, const TAllocator& allocator)
        : block_(block), blockBytes_(blockBytes), size_(count), allocator_(&allocator) {}
    ~TChunkEntries() {
        if (block_) allocator_->Release(block_, blockBytes_);
    }
    TChunkEntries(TChunkEntries&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)),
          blockBytes_(std::exchange(other.blockBytes_, 0)),
          size_(std::exchange(other.size_, 0)),
          allocator_(other.allocator_) {}
    TChunkEntries& operator=(TChunkEntries&& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(blockBytes_, other.blockBytes_);
        std::swap(size_, other.size_);
        std::swap(allocator_, other.allocator_);
        return *this;
    }

    std::uint16_t size() const { return size_; }
    // What the record holds in memory, its table included.
    std::size_t BlockBytes() const { return blockBytes_; }
    TChunkEntry operator[](std::size_t j) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    std::uint8_t* block_ = nullptr;
    std::size_t blockBytes_ = 0;
    std::uint16_t size_ = 0;
    const TAllocator* allocator_ = &DefaultAllocator();
};

// Once read, chunks holds header.chunks entries. Moved, never copied: the
// payloads have one owner.
struct TFrameRecord {
    TFrameHeader header;
    TChunkEntries chunks;
};

// A record as its headers describe it, its payloads not read.
struct TChunkOutline {
    std::uint16_t Type = 0;
    std::uint32_t Size = 0;  // chunk header included, as applied
};
struct TRecordOutline {
    std::int64_t Offset = 0;
    std::uint32_t Size = 0;
    std::vector<TChunkOutline> Chunks;
};

// Why a file was refused: what was wrong, in which frame record (-1: none,
// e.g. the header) and at which file offset (-1: none, e.g. the file could
// not be opened). An empty Reason means nothing was refused.
struct TFlicRefusal {
    std::string Reason;
    std::int32_t Record = -1;
    std::int64_t Offset = -1;

    // "frame record 3 at offset 1234: chunk size 2 is below its 6-byte header"
    std::string Text() const;
    bool Refused() const { return !Reason.empty(); }
};

// A file the codec refused: for what its bytes say (Format), or because its
// bytes could not be had: it ends inside a record, or its source failed to
// read or seek (Read). Code is the source's own error code, 0 when none.
class EFlicRefused : public std::runtime_error {
public:
    enum class TKind : std::uint8_t { Format, Read };
    EFlicRefused(TFlicRefusal refusal, TKind kind = TKind::Format, int code = 0, std::string sourceMessage = {})
        : std::runtime_error(refusal.Text()),
          Refusal(std::move(refusal)),
          Kind(kind),
          Code(code),
          SourceMessage(std::move(sourceMessage)) {}
    TFlicRefusal Refusal;
    TKind Kind;
    int Code;
    std::string SourceMessage;  // the source's own words for a failed read, if any
};

}  // namespace zoetrel
