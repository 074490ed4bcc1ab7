// FLIC frame records read one at a time from a QIODevice, sequential devices
// included: the file header, then each record with its chunk payloads.
//
//   FlicRecords records(device);
//   if (!records.ReadHeader()) report(records.Failure());
//   FlicRecord record;
//   while (records.ReadRecord(record)) decode(record);
//
// Memory stays bounded by one record: payloads grow only as the device really
// delivers bytes. A sequential device can step back only inside the record
// being read (the re-synchronisation of a record whose chunks ran past it).
#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zoetrel/FlicPlayer.h"

namespace zoetrel::qt {

// The picture caps a reader applies before allocating one.
constexpr int MaxPictureSide = 16384;
constexpr std::uint64_t MaxPicturePixels = 64ull * 1024 * 1024;

struct FlicChunk {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the payload in the record's bytes
    std::size_t size = 0;
};

struct FlicRecord {
    std::vector<FlicChunk> chunks;
    std::vector<std::uint8_t> bytes;  // the payloads, one after another

    const std::uint8_t* Payload(const FlicChunk& chunk) const { return bytes.data() + chunk.offset; }
};

class FlicRecords {
public:
    explicit FlicRecords(QIODevice* device);

    // Reads and judges the 128-byte header and moves to the first record.
    bool ReadHeader();
    // The header with an FLI speed already in milliseconds.
    const TFlicHeader& Header() const { return header_; }
    // Reads the record at the current position; index names it in a failure.
    bool ReadRecord(FlicRecord& record, int index);
    // False when the device has no byte left: the file ends where a record would start.
    bool MoreRecords();
    // Random-access devices: where the record after the last frame (the ring
    // frame) starts, found by walking the frame sizes from the first record.
    std::optional<std::uint64_t> RingOffset();
    // Random-access devices: whether the file has a byte at offset.
    bool Holds(std::uint64_t offset) const;
    std::uint64_t Position() const { return position_; }
    // Random-access devices only; sequential ones refuse with a reason.
    bool SeekTo(std::uint64_t offset);
    bool CanSeekBack() const { return !device_->isSequential(); }

    // Why the last call failed, for the user.
    const QString& Failure() const { return failure_; }

private:
    bool Fail(const QString& reason);
    bool Refuse(int index, std::uint64_t start, const QString& what);
    bool EndsInside(const QString& what);
    bool ReadChunk(FlicRecord& record, int index, std::uint64_t start);
    bool JudgeHeader();
    // Exactly size bytes, or false.
    bool Read(std::uint8_t* out, std::size_t size);
    // Grows out by size bytes as the device delivers them.
    bool Append(std::vector<std::uint8_t>& out, std::uint64_t size);
    std::size_t ReadFromDevice(std::uint8_t* out, std::size_t size);
    std::uint64_t End() const;  // random-access devices: the file's size
    std::uint64_t KeptEnd() const { return keptFrom_ + kept_.size(); }
    void KeepFromHere();
    bool SkipTo(std::uint64_t offset);

    QIODevice* device_;
    qint64 base_;              // device position of the file's first byte
    std::uint64_t position_ = 0;  // offset in the file of the next byte read
    // Sequential devices: the current record's bytes, so that its end can be
    // reached again when its chunks ran past it.
    std::vector<std::uint8_t> kept_;
    std::uint64_t keptFrom_ = 0;  // file offset of kept_[0]
    TFlicHeader header_{};
    QString failure_;
};

}  // namespace zoetrel::qt
