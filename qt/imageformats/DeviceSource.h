// A QIODevice as the codec's byte source. A buffer is read in place, a file
// where the reader asks. A pipe or a process is read as its bytes come, keeping
// the last few pictures' worth of them, so that a record whose chunks ran
// past its end can still go back to it.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <memory>
#include <vector>

#include "zoetrel/ByteSource.h"

namespace zoetrel::qt {

// Positions count from where the device stood when the source was made.
class DeviceSource : public TByteSource {
public:
    static std::unique_ptr<DeviceSource> For(QIODevice& device);

    // The next `count` bytes, without moving; false when the device ends before them.
    bool Peek(void* into, std::size_t count);
    // Sequential devices: the most a record of a picture of this size may
    // hold, the bound Remaining() answers while the end is not known.
    virtual void SetRecordReach(std::uint64_t /*bytes*/) {}
};

// A QBuffer's bytes, shared with it (a write to the buffer detaches its own
// copy), read in place.
class BufferSource : public DeviceSource {
public:
    BufferSource(QByteArray bytes, qint64 from);
    std::int64_t Position() const override { return memory_.Position(); }
    std::uint64_t Remaining() const override { return memory_.Remaining(); }
    void Read(void* into, std::size_t count) override { memory_.Read(into, count); }
    void Seek(std::int64_t position) override { memory_.Seek(position); }

private:
    QByteArray bytes_;
    TMemorySource memory_;
};

class RandomAccessSource : public DeviceSource {
public:
    explicit RandomAccessSource(QIODevice& device);
    std::int64_t Position() const override { return position_; }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;

private:
    QIODevice& device_;
    qint64 base_;
    std::int64_t position_ = 0;
};

class SequentialSource : public DeviceSource {
public:
    explicit SequentialSource(QIODevice& device) : device_(device) {}
    std::int64_t Position() const override { return position_; }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;
    bool CanSeekBack() const override { return false; }
    void SetRecordReach(std::uint64_t bytes) override { reach_ = bytes; }

private:
    std::int64_t KeptEnd() const { return keptFrom_ + static_cast<std::int64_t>(kept_.size()); }
    // Brings the device up to the position (bytes skipped) and at least
    // `count` bytes past it when it has them; false when it has none past it.
    bool Fill(std::size_t count) const;
    void Pull(std::size_t count) const;
    void ForgetBefore(std::int64_t offset) const;

    QIODevice& device_;
    // Bytes [keptFrom_, KeptEnd()) of the file, read but maybe not yet given.
    mutable std::vector<std::uint8_t> kept_;
    mutable std::int64_t keptFrom_ = 0;
    mutable bool ended_ = false;
    std::int64_t position_ = 0;
    std::uint64_t reach_ = 1 << 20;
};

}  // namespace zoetrel::qt
