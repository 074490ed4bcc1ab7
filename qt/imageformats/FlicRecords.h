// FLIC frame records read one at a time from a QIODevice, sequential devices
// included, with the reader's own frame-record parser over the device:
//
//   FlicRecords records(device);
//   if (!records.ReadHeader()) report(records.Failure());
//   TFrameRecord record{};
//   while (records.ReadRecord(record, index++)) { decode(record); ReleaseRecord(record); }
//
// A sequential device can step back only inside the record being read (the
// re-synchronisation of a record whose chunks ran past it), and a record it
// delivers may hold at most a few pictures' worth of payloads, since its
// size is not known.
#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/FrameParser.h"

namespace zoetrel::qt {

class FlicRecords : private TByteSource {
public:
    explicit FlicRecords(QIODevice* device);

    // Reads and judges the 128-byte header and moves to the first record.
    bool ReadHeader();
    // The header with an FLI speed already in milliseconds.
    const TFlicHeader& Header() const { return header_; }
    // Reads the record at the current position into record, which must hold
    // no payloads; index names it in a failure.
    bool ReadRecord(TFrameRecord& record, int index);
    // False when the device has no byte left: the file ends where a record would start.
    bool MoreRecords();
    // Random-access devices: where the record after the last frame (the ring
    // frame) starts, found by walking the frame sizes from the first record.
    std::optional<std::uint64_t> RingOffset();
    // Random-access devices: whether the file has a byte at offset.
    bool Holds(std::uint64_t offset) const;
    std::uint64_t Offset() const { return position_; }
    // Sequential devices refuse to go back before the current record.
    bool SeekTo(std::uint64_t offset);
    bool CanSeekBack() const { return !device_->isSequential(); }

    // Why the last call failed, for the user.
    const QString& Failure() const { return failure_; }

private:
    // The parser's view of the device.
    std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;

    bool Fail(const QString& reason);
    bool EndsInside(const QString& what);
    // Exactly size bytes, or false.
    bool ReadExactly(std::uint8_t* out, std::size_t size);
    std::size_t ReadFromDevice(std::uint8_t* out, std::size_t size);
    std::uint64_t End() const;  // random-access devices: the file's size
    std::uint64_t KeptEnd() const { return keptFrom_ + kept_.size(); }
    void KeepFromHere();
    void SkipTo(std::uint64_t offset);

    QIODevice* device_;
    qint64 base_;                 // device position of the file's first byte
    std::uint64_t position_ = 0;  // offset in the file of the next byte read
    std::uint64_t recordStart_ = 0;
    // Sequential devices: the current record's bytes, so that its end can be
    // reached again when its chunks ran past it.
    std::vector<std::uint8_t> kept_;
    std::uint64_t keptFrom_ = 0;  // file offset of kept_[0]
    TFlicHeader header_{};
    std::optional<TFrameParser> parser_;
    QString failure_;
};

}  // namespace zoetrel::qt
