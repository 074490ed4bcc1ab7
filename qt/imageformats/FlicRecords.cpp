#include "FlicRecords.h"

#include <algorithm>
#include <cstring>

#include "flic/Format.h"
#include "platform/runtime/ByteCursor.h"

namespace zoetrel::qt {
namespace {

// A pipe or process that stalls longer than this counts as ended.
constexpr int kDeviceWaitMs = 30000;
// Payloads grow by at most this much beyond what a device really holds.
constexpr std::size_t kReadStep = 1 << 20;

// No encoder spends more on one frame than a few raw pictures; beyond this a
// record is refused rather than held, since a pipe's size is not known.
std::uint64_t RecordPayloadLimit(const TFlicHeader& header) {
    return 4 * static_cast<std::uint64_t>(header.width) * header.height + (1 << 20);
}

QString PictureText(const TFlicHeader& header) { return QStringLiteral("%1x%2").arg(header.width).arg(header.height); }

}  // namespace

FlicRecords::FlicRecords(QIODevice* device) : device_(device), base_(device && !device->isSequential() ? device->pos() : 0) {}

bool FlicRecords::ReadHeader() {
    std::uint8_t raw[FlicHeaderSize];
    if (!Read(raw, sizeof raw)) return EndsInside(QStringLiteral("its 128-byte header"));
    header_ = TFlicHeader::FromBytes(raw);
    if (!JudgeHeader()) return false;
    if (header_.type == FLI_MAGIC) {
        // FLI leaves the offsets 0: the first frame follows the header.
        header_.oframe1 = FlicHeaderSize;
        header_.speed = FliSpeedToMilliseconds(header_.speed);
    }
    return SeekTo(header_.oframe1);
}

bool FlicRecords::JudgeHeader() {
    const TFlicHeader& h = header_;
    if (h.type != FLI_MAGIC && h.type != FLC_MAGIC)
        return Fail(QStringLiteral("not a FLIC file (magic 0x%1)").arg(h.type, 4, 16, QLatin1Char('0')));
    if (h.frames == 0) return Fail(QStringLiteral("the file holds no frames"));
    if (h.frames > MaxFrames) return Fail(QStringLiteral("too many frames: %1 (the limit is %2)").arg(h.frames).arg(MaxFrames));
    if (h.width == 0 || h.height == 0) return Fail(QStringLiteral("the picture %1 has no pixels").arg(PictureText(h)));
    if (h.width > MaxPictureSide || h.height > MaxPictureSide)
        return Fail(QStringLiteral("the picture %1 is wider or taller than %2").arg(PictureText(h)).arg(MaxPictureSide));
    if (static_cast<std::uint64_t>(h.width) * h.height > MaxPicturePixels)
        return Fail(QStringLiteral("the picture %1 has more than 64 Mi pixels").arg(PictureText(h)));
    return true;
}

bool FlicRecords::ReadRecord(FlicRecord& record, int index) {
    record.chunks.clear();
    record.bytes.clear();
    KeepFromHere();
    const std::uint64_t start = position_;
    std::uint8_t raw[FrameHeaderSize];
    if (!Read(raw, sizeof raw)) return EndsInside(QStringLiteral("frame record %1").arg(index));
    const TFrameHeader frame = TFrameHeader::FromBytes(raw);
    if (frame.size < FrameHeaderSize)
        return Refuse(index, start, QStringLiteral("frame size %1 is below its 16-byte header").arg(frame.size));
    if (frame.chunks > MaxChunks)
        return Refuse(index, start, QStringLiteral("%1 chunks (the limit is %2)").arg(frame.chunks).arg(MaxChunks));
    for (int j = 0; j < frame.chunks; ++j)
        if (!ReadChunk(record, index, start)) return false;
    // Chunks that stop short of the record's size, or ran past it, leave the
    // next record at the size's end.
    return SeekTo(start + frame.size);
}

bool FlicRecords::ReadChunk(FlicRecord& record, int index, std::uint64_t start) {
    std::uint8_t raw[ChunkHeaderSize];
    if (!Read(raw, sizeof raw)) return EndsInside(QStringLiteral("frame record %1").arg(index));
    FlicChunk chunk{zp::LoadU16(raw + 4), record.bytes.size(), 0};
    std::uint64_t size = zp::LoadU32(raw);
    // Some encoders store a copy chunk's size short: its payload is always one picture.
    if (chunk.type == FLI_COPY) size = static_cast<std::uint64_t>(header_.width) * header_.height + ChunkHeaderSize;
    if (size < ChunkHeaderSize)
        return Refuse(index, start, QStringLiteral("chunk size %1 is below its 6-byte header").arg(size));
    const std::uint64_t payload = size - ChunkHeaderSize;
    if (record.bytes.size() + payload > RecordPayloadLimit(header_))
        return Refuse(index, start, QStringLiteral("its chunks hold more than %1 bytes").arg(RecordPayloadLimit(header_)));
    if (!Append(record.bytes, payload)) return EndsInside(QStringLiteral("frame record %1").arg(index));
    chunk.size = static_cast<std::size_t>(size - ChunkHeaderSize);
    record.chunks.push_back(chunk);
    return true;
}

std::uint64_t FlicRecords::End() const { return static_cast<std::uint64_t>(std::max<qint64>(device_->size() - base_, 0)); }

bool FlicRecords::Holds(std::uint64_t offset) const { return offset < End(); }

std::optional<std::uint64_t> FlicRecords::RingOffset() {
    if (device_->isSequential()) return std::nullopt;
    const std::uint64_t resume = position_;
    std::uint64_t offset = header_.oframe1;
    std::optional<std::uint64_t> ring = offset;
    for (int i = 0; i < header_.frames && ring; ++i) {
        std::uint8_t raw[FrameHeaderSize];
        position_ = offset;
        const std::uint32_t size = Read(raw, sizeof raw) ? zp::LoadU32(raw) : 0;
        if (size < FrameHeaderSize) ring.reset();
        offset += size;
        if (ring) ring = offset;
    }
    position_ = resume;
    return ring;
}

bool FlicRecords::MoreRecords() {
    if (!device_->isSequential()) return Holds(position_);
    if (position_ < KeptEnd()) return true;
    std::uint8_t next;
    if (ReadFromDevice(&next, 1) == 0) return false;
    kept_.push_back(next);
    return true;
}

bool FlicRecords::SeekTo(std::uint64_t offset) {
    if (!device_->isSequential()) {
        position_ = offset;
        // Past the end there is nothing to seek to; the next read fails there.
        if (offset <= End()) device_->seek(base_ + static_cast<qint64>(offset));
        return true;
    }
    if (offset > KeptEnd()) return SkipTo(offset);
    if (offset < keptFrom_) return Fail(QStringLiteral("cannot go back to offset %1 on a sequential device").arg(offset));
    position_ = offset;
    return true;
}

bool FlicRecords::SkipTo(std::uint64_t offset) {
    std::uint64_t reached = std::max(KeptEnd(), position_);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(offset - reached, kReadStep)));
    while (reached < offset) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(offset - reached, scratch.size()));
        const std::size_t read = ReadFromDevice(scratch.data(), step);
        reached += read;
        if (read < step) break;
    }
    // Where the data ended, when it ended before offset: reads there find nothing.
    kept_.clear();
    keptFrom_ = reached;
    position_ = offset;
    return true;
}

void FlicRecords::KeepFromHere() {
    if (!device_->isSequential() || position_ > KeptEnd()) return;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(position_ - keptFrom_));
    keptFrom_ = position_;
}

bool FlicRecords::Read(std::uint8_t* out, std::size_t size) {
    if (!device_->isSequential()) {
        const std::uint64_t end = End();
        if (position_ > end || size > end - position_) return false;
        const qint64 at = base_ + static_cast<qint64>(position_);
        if (device_->pos() != at && !device_->seek(at)) return false;
        const std::size_t read = ReadFromDevice(out, size);
        position_ += read;
        return read == size;
    }
    std::size_t done = 0;
    if (position_ < KeptEnd()) {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(size, KeptEnd() - position_));
        std::memcpy(out, kept_.data() + (position_ - keptFrom_), done);
        position_ += done;
    }
    const std::size_t read = ReadFromDevice(out + done, size - done);
    kept_.insert(kept_.end(), out + done, out + done + read);
    position_ += read;
    return done + read == size;
}

bool FlicRecords::Append(std::vector<std::uint8_t>& out, std::uint64_t size) {
    if (!device_->isSequential()) {
        const std::uint64_t end = End();
        // Nothing is allocated for bytes the file does not have.
        if (position_ > end || size > end - position_) return false;
    }
    while (size > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadStep));
        const std::size_t held = out.size();
        out.resize(held + step);
        if (!Read(out.data() + held, step)) return false;
        size -= step;
    }
    return true;
}

std::size_t FlicRecords::ReadFromDevice(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const qint64 read = device_->read(reinterpret_cast<char*>(out + done), static_cast<qint64>(size - done));
        if (read < 0) break;
        if (read == 0) {
            if (!device_->isSequential() || !device_->waitForReadyRead(kDeviceWaitMs)) break;
            continue;
        }
        done += static_cast<std::size_t>(read);
    }
    return done;
}

bool FlicRecords::Fail(const QString& reason) {
    failure_ = reason;
    return false;
}

bool FlicRecords::Refuse(int index, std::uint64_t start, const QString& what) {
    return Fail(QStringLiteral("frame record %1 at offset %2: %3").arg(index).arg(start).arg(what));
}

bool FlicRecords::EndsInside(const QString& what) {
    const std::uint64_t end = device_->isSequential() ? KeptEnd() : End();
    return Fail(QStringLiteral("the file ends at offset %1 inside %2").arg(end).arg(what));
}

}  // namespace zoetrel::qt
