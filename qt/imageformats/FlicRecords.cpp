/*
 * Reads the header and frame records of a FLIC file from a device, and serves as the byte source
 * its own parser reads through. Offsets count from where the device stood at construction. A
 * random-access device is sought as needed; a sequential one is read once, with the bytes from
 * keptFrom_ on held in kept_ so that the parser can step back inside a record. ReadHeader must
 * succeed before ReadRecord, as it creates the parser.
 */
#include "FlicRecords.h"

#include "codec/ByteCursor.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace zoetrel::qt {
namespace {

// A pipe or process that stalls longer than this counts as ended.
constexpr int kDeviceWaitMs = 30000;
constexpr std::size_t kSkipStep = 1 << 20;

// No encoder spends more on one frame than a few raw pictures. A pipe's size
// is not known, so a record it delivers may reach no further than this.
std::uint64_t RecordReach(const TFlicHeader& header) {
    // Widened first, so the product is formed in 64 bits. A 320 x 200 picture gives 256000 +
    // 1048576 = 1304576 bytes.
    return 4 * static_cast<std::uint64_t>(header.width) * header.height + (1 << 20);
}

[[noreturn]] void RaiseReadError(const QString& reason) { throw EByteSourceError(reason.toStdString()); }

}  // namespace

FlicRecords::FlicRecords(QIODevice* device) : device_(device), base_(device && !device->isSequential() ? device->pos() : 0) {}

bool FlicRecords::ReadHeader() {
    std::uint8_t raw[FlicHeaderSize];
    if (!ReadExactly(raw, sizeof raw)) return EndsInside(QStringLiteral("its 128-byte header"));
    header_ = TFlicHeader::FromBytes(raw);
    const TFlicRefusal refusal = CheckHeader(header_);
    if (!refusal.Reason.empty()) return Fail(QString::fromStdString(refusal.Text()));
    // The header is put right before the parser is made from it: oframe1 becomes the offset that
    // seeks and the ring search start from, and speed becomes milliseconds for both kinds of file.
    header_.oframe1 = FirstFrameOffset(header_);
    if (header_.type == FLI_MAGIC) header_.speed = FliSpeedToMilliseconds(header_.speed);
    parser_.emplace(header_);
    return SeekTo(header_.oframe1);
}

bool FlicRecords::ReadRecord(TFrameRecord& record, int index) {
    // From here a sequential device can go back no further than this record's start.
    KeepFromHere();
    recordStart_ = position_;
    try {
        parser_->Read(*this, index, record);
        return true;
    } catch (const EFlicRefused& refused) {
        return Fail(QString::fromStdString(refused.Refusal.Text()));
    } catch (const std::exception& failed) {
        return Fail(QStringLiteral("frame record %1: %2").arg(index).arg(QString::fromUtf8(failed.what())));
    }
}

std::uint64_t FlicRecords::End() const { return static_cast<std::uint64_t>(std::max<qint64>(device_->size() - base_, 0)); }

bool FlicRecords::Holds(std::uint64_t offset) const { return offset < End(); }

// Hops from size field to size field, once per frame: from 128, records of 100 and 60 bytes put
// the ring at 288. The result may lie at or past the end, which Holds tells.
std::optional<std::uint64_t> FlicRecords::RingOffset() {
    if (device_->isSequential()) return std::nullopt;
    const std::uint64_t resume = position_;
    std::uint64_t offset = header_.oframe1;
    std::optional<std::uint64_t> ring = offset;
    for (int i = 0; i < header_.frames && ring; ++i) {
        std::uint8_t raw[FrameHeaderSize];
        position_ = offset;
        const std::uint32_t size = ReadExactly(raw, sizeof raw) ? codec::LoadU32(raw) : 0;
        // A failed read counts as size 0 and ends the search here too, as does a size too small to
        // cover its own header.
        if (size < FrameHeaderSize) ring.reset();
        offset += size;
        if (ring) ring = offset;
    }
    // Only position_ is put back; ReadExactly moves the device itself when it stands elsewhere.
    position_ = resume;
    return ring;
}

bool FlicRecords::MoreRecords() {
    if (!device_->isSequential()) return Holds(position_);
    if (position_ < KeptEnd()) return true;
    std::uint8_t next;
    if (ReadFromDevice(&next, 1) == 0) return false;
    // A pipe shows that it has more only by giving a byte, so that byte is kept for the next read
    // and position_ stays before it.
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
    if (offset < keptFrom_) return Fail(QStringLiteral("cannot go back to offset %1 on a sequential device").arg(offset));
    if (offset > KeptEnd())
        SkipTo(offset);
    else
        position_ = offset;
    return true;
}

// A sequential device moves only by being read, so the bytes up to offset are read and dropped.
void FlicRecords::SkipTo(std::uint64_t offset) {
    std::uint64_t reached = std::max(KeptEnd(), position_);
    // Bounds the memory a long skip takes: 300 bytes need a buffer of 300, 5 MiB go through 1 MiB
    // in five steps.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(offset - reached, kSkipStep)));
    while (reached < offset) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(offset - reached, scratch.size()));
        const std::size_t read = ReadFromDevice(scratch.data(), step);
        reached += read;
        if (read < step) break;
    }
    // Where the data ended, when it ended before offset: reads there find nothing.
    kept_.clear();
    // With nothing kept, KeptEnd() is this offset, so an error names where the data ended even if
    // position_ lies beyond.
    keptFrom_ = reached;
    position_ = offset;
}

void FlicRecords::KeepFromHere() {
    // After a skip that ran out of data position_ can lie past the kept bytes, and the erase below
    // would run beyond them.
    if (!device_->isSequential() || position_ > KeptEnd()) return;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(position_ - keptFrom_));
    keptFrom_ = position_;
}

std::uint64_t FlicRecords::Remaining() const {
    if (!device_->isSequential()) return position_ < End() ? End() - position_ : 0;
    // An upper bound, not a count of bytes known to be there. It is measured from the record's
    // start, so it shrinks as the record is read.
    const std::uint64_t reach = recordStart_ + RecordReach(header_);
    return position_ < reach ? reach - position_ : 0;
}

void FlicRecords::Read(void* into, std::size_t count) {
    if (ReadExactly(static_cast<std::uint8_t*>(into), count)) return;
    RaiseReadError(QStringLiteral("the file ends at offset %1").arg(device_->isSequential() ? KeptEnd() : End()));
}

void FlicRecords::Seek(std::int64_t position) {
    if (!SeekTo(static_cast<std::uint64_t>(position))) RaiseReadError(failure_);
}

bool FlicRecords::ReadExactly(std::uint8_t* out, std::size_t size) {
    if (!device_->isSequential()) {
        const std::uint64_t end = End();
        // Compared in this order so that the subtraction cannot wrap. With the end at 1000 and
        // position_ at 990, a request for 16 fails before anything is read.
        if (position_ > end || size > end - position_) return false;
        const qint64 at = base_ + static_cast<qint64>(position_);
        if (device_->pos() != at && !device_->seek(at)) return false;
        const std::size_t read = ReadFromDevice(out, size);
        position_ += read;
        return read == size;
    }
    std::size_t done = 0;
    if (position_ < KeptEnd()) {
        // Kept bytes go out first, then the device supplies the rest: with 6 kept past position_
        // and 16 asked for, 10 are read.
        done = static_cast<std::size_t>(std::min<std::uint64_t>(size, KeptEnd() - position_));
        std::memcpy(out, kept_.data() + (position_ - keptFrom_), done);
        position_ += done;
    }
    const std::size_t read = ReadFromDevice(out + done, size - done);
    // Kept even when the read falls short, so that a later seek back in the record finds them.
    kept_.insert(kept_.end(), out + done, out + done + read);
    position_ += read;
    return done + read == size;
}

std::size_t FlicRecords::ReadFromDevice(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const qint64 read = device_->read(reinterpret_cast<char*>(out + done), static_cast<qint64>(size - done));
        if (read < 0) break;
        if (read == 0) {
            // Zero bytes from a pipe may only mean that none have come yet, so it waits; from a
            // random-access device they mean the end. Callers learn of an end, an error or a
            // timeout alike from the short count.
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

bool FlicRecords::EndsInside(const QString& what) {
    const std::uint64_t end = device_->isSequential() ? KeptEnd() : End();
    return Fail(QStringLiteral("the file ends at offset %1 inside %2").arg(end).arg(what));
}

}  // namespace zoetrel::qt
