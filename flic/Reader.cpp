// Open, and reading frame records into the frame table: chunk by chunk, or
// (ReadBig) as one block per frame.
#include <algorithm>
#include <cstring>

#include "component/Internals.h"
#include "platform/runtime/ByteCursor.h"
#include "flic/Format.h"
#include "platform/ui/Dialogs.h"

namespace zoetrel {

using zp::ByteCursor;
using zp::LoadU16;
using zp::LoadU32;
namespace {

using detail::TFlicStream;

void CloseQuietly(zp::TUntypedFile& file) {
    zp::IOChecksOff quiet;
    zp::CloseFile(file);
    zp::IOResult();
}

[[noreturn]] void RaiseReadError() {
    throw zp::EInOutError(zp::ioDiskReadError, zp::IOErrorMessage(zp::ioDiskReadError));
}

std::uint64_t BytesFrom(const TFlicStream& stream, std::int64_t position) {
    return position < stream.Size ? static_cast<std::uint64_t>(stream.Size - position) : 0;
}

std::uint64_t PictureSize(const TFlicHeader& header) {
    return static_cast<std::uint64_t>(header.width) * header.height;
}

std::uint8_t* NewPayload(std::uint64_t size) { return static_cast<std::uint8_t*>(zp::GetMem(static_cast<std::size_t>(size))); }

// The frame header goes into the record with a chunk count of 0; the count
// grows with every payload held, so a failure part-way releases exactly those.
std::uint16_t ReadRecordHeader(TFlicStream& stream, TFrameRecord& record) {
    std::uint8_t raw[FrameHeaderSize];
    zp::BlockRead(stream.file, raw, sizeof raw);
    stream.DiskPosition += FrameHeaderSize;
    record.header = TFrameHeader::FromBytes(raw);
    const std::uint16_t chunks = record.header.chunks;
    record.header.chunks = 0;
    if (record.header.size < FrameHeaderSize) throw EFlicFormatError("frame size below its header");
    if (chunks > MaxChunks) throw EFlicFormatError("more chunks than a frame record holds");
    return chunks;
}

TChunkEntry ChunkEntryFrom(const std::uint8_t* raw, std::uint64_t pictureSize) {
    TChunkEntry entry{LoadU32(raw), LoadU16(raw + 4), nullptr};
    // Some encoders store a copy chunk's size short: its payload is always one picture.
    if (entry.type == FLI_COPY) entry.size = static_cast<std::uint32_t>(pictureSize + ChunkHeaderSize);
    if (entry.size < ChunkHeaderSize) throw EFlicFormatError("chunk size below its header");
    return entry;
}

void Resynchronise(TFlicStream& stream, std::int64_t start, std::uint32_t size) {
    const std::int64_t end = start + size;
    if (end == stream.DiskPosition) return;
    zp::Seek(stream.file, end);
    stream.DiskPosition = end;
}

class TTemporaryBlock {
public:
    explicit TTemporaryBlock(std::uint64_t size) : size_(static_cast<std::size_t>(size)), data_(NewPayload(size)) {}
    ~TTemporaryBlock() { zp::FreeMem(data_, size_); }
    TTemporaryBlock(const TTemporaryBlock&) = delete;
    TTemporaryBlock& operator=(const TTemporaryBlock&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

void ShowLoadError() { zp::MessageDlg(kLoadErrorMessage, zp::mtError, {zp::mbAbort}, 0); }

}  // namespace

void TZoetrel::Open() {
    WaitForRunEnd();
    FreeFLCMemory();
    TFlicStream stream;
    if (!ReadHeader(stream)) return ShowLoadError();
    if (FPlayFrom == plRAM && !LoadFrames(stream)) {
        CloseQuietly(stream.file);
        return ShowLoadError();
    }
    zp::CloseFile(stream.file);
    FOpened = true;
}

// False when a frame record is refused; an I/O error closes the file and leaves.
bool TZoetrel::LoadFrames(TFlicStream& stream) {
    if (FAutoSize) {
        SetBounds(Left(), Top(), FHeader.width, FHeader.height);
        RaiseEvent(&TZoetrel::FOnNewSize);
    }
    stream.PayloadBudget = MemoryPayloadBudget(FHeader, static_cast<std::uint64_t>(stream.Size));
    try {
        StartFrameRecords(stream);
        ReadFrames(stream);
    } catch (const EFlicFormatError&) {
        return false;
    } catch (...) {
        CloseQuietly(stream.file);
        throw;
    }
    FLoaded = true;
    return true;
}

bool TZoetrel::ReadHeader(TFlicStream& stream) {
    std::uint8_t raw[FlicHeaderSize] = {};
    bool read;
    {
        zp::IOChecksOff unchecked;
        zp::AssignFile(stream.file, FileName());
        zp::Reset(stream.file, 1);
        zp::BlockRead(stream.file, raw, sizeof raw);
        stream.Size = zp::FileSize(stream.file);
        read = zp::IOResult() == 0;
    }
    const TFlicHeader header = TFlicHeader::FromBytes(raw);
    {
        std::lock_guard lock(FState->HeaderLock);
        FHeader = header;
    }
    if (read && HeaderAccepted(header)) return true;
    CloseQuietly(stream.file);
    return false;
}

void TZoetrel::StartFrameRecords(TFlicStream& stream) {
    TFlicHeader header = FHeader;
    if (header.type == FLI_MAGIC) {
        // FLI leaves the offsets 0: the first frame follows the header.
        header.oframe1 = static_cast<std::uint32_t>(zp::FilePos(stream.file));
        header.speed = FliSpeedToMilliseconds(header.speed);
        std::lock_guard lock(FState->HeaderLock);
        FHeader = header;
    }
    zp::Seek(stream.file, header.oframe1);
    stream.DiskPosition = header.oframe1;
}

void TZoetrel::ReadFrames(TFlicStream& stream) {
    const int frames = FHeader.frames;
    FHasRingFrame = true;
    for (int i = 0; i <= frames; ++i) {
        // A file may end exactly where its ring frame would start.
        if (i == frames && stream.DiskPosition >= stream.Size) {
            FHasRingFrame = false;
            FrameTable[i].header = {};
            return;
        }
        try {
            ReadFrameRecord(stream, i);
        } catch (...) {
            for (int held = 0; held <= i; ++held) FreeFrameRecord(held);
            throw;
        }
    }
}

void TZoetrel::ReadFrameRecord(TFlicStream& stream, int index) {
    TFrameRecord& record = FrameTable[index];
    const std::int64_t start = stream.DiskPosition;
    const std::uint16_t chunks = ReadRecordHeader(stream, record);
    for (std::uint16_t j = 0; j < chunks; ++j) {
        std::uint8_t raw[ChunkHeaderSize];
        zp::BlockRead(stream.file, raw, sizeof raw);
        TChunkEntry entry = ChunkEntryFrom(raw, PictureSize(FHeader));
        const std::uint64_t payload = entry.size - ChunkHeaderSize;
        // Nothing is allocated for bytes the file does not have.
        if (payload > BytesFrom(stream, stream.DiskPosition + ChunkHeaderSize)) RaiseReadError();
        if (payload > stream.PayloadBudget) throw EFlicFormatError("frame records overlap more than the file holds");
        stream.PayloadBudget -= payload;
        entry.data = NewPayload(payload);
        record.chunks[record.header.chunks++] = entry;
        if (payload) zp::BlockRead(stream.file, entry.data, static_cast<std::size_t>(payload));
        stream.DiskPosition += entry.size;
    }
    Resynchronise(stream, start, record.header.size);
}

void TZoetrel::ReadFrameRecordBig(TFlicStream& stream, int index) {
    TFrameRecord& record = FrameTable[index];
    const std::int64_t start = stream.DiskPosition;
    const std::uint16_t chunks = ReadRecordHeader(stream, record);
    if (chunks > 0) {
        // A last frame whose size counts bytes past the end is read as far as the file goes.
        const std::uint64_t blockSize =
            std::min<std::uint64_t>(record.header.size - FrameHeaderSize, BytesFrom(stream, stream.DiskPosition));
        TTemporaryBlock block(blockSize);
        if (blockSize) zp::BlockRead(stream.file, block.data(), static_cast<std::size_t>(blockSize));
        ByteCursor in(block.data(), static_cast<std::size_t>(blockSize));
        for (std::uint16_t j = 0; j < chunks; ++j) {
            const std::uint8_t* raw = in.take(ChunkHeaderSize);
            if (!raw) RaiseReadError();
            TChunkEntry entry = ChunkEntryFrom(raw, PictureSize(FHeader));
            const std::uint64_t payload = entry.size - ChunkHeaderSize;
            const std::uint8_t* source = in.take(static_cast<std::size_t>(payload));
            if (!source) RaiseReadError();
            entry.data = NewPayload(payload);
            if (payload) std::memcpy(entry.data, source, static_cast<std::size_t>(payload));
            record.chunks[record.header.chunks++] = entry;
            stream.DiskPosition += entry.size;
        }
    }
    Resynchronise(stream, start, record.header.size);
}

void TZoetrel::FreeFrameRecord(int index) {
    TFrameRecord& record = FrameTable[index];
    for (std::uint16_t j = 0; j < record.header.chunks; ++j) {
        TChunkEntry& chunk = record.chunks[j];
        zp::FreeMem(chunk.data, chunk.size - ChunkHeaderSize);
        chunk.data = nullptr;
    }
    record.header.chunks = 0;
}

void TZoetrel::FreeFLCMemory() {
    if (!FLoaded) return;
    for (int i = 0; i <= FHeader.frames; ++i) FreeFrameRecord(i);
    FLoaded = false;
}

}  // namespace zoetrel
