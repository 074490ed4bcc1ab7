#include "DeviceSource.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>

namespace zoetrel::qt {
namespace {

// A pipe or process that stalls longer than this counts as ended.
constexpr int kDeviceWaitMs = 30000;
// What one read of a sequential device asks for at least, and at most.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kLargestRead = 1 << 20;

[[noreturn]] void EndsAt(std::int64_t offset) {
    throw EByteSourceError("the file ends at offset " + std::to_string(offset));
}

[[noreturn]] void DeviceFailed(const QIODevice& device, const char* what, std::int64_t offset) {
    throw EByteSourceError(std::string(what) + " at offset " + std::to_string(offset) + " failed: " +
                           device.errorString().toStdString());
}

}  // namespace

std::unique_ptr<DeviceSource> DeviceSource::For(QIODevice& device) {
    if (device.isSequential()) return std::make_unique<SequentialSource>(device);
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) return std::make_unique<BufferSource>(buffer->data(), buffer->pos());
    return std::make_unique<RandomAccessSource>(device);
}

// A sequential device keeps what it read, so it can go back to where it was.
bool DeviceSource::Peek(void* into, std::size_t count) {
    const std::int64_t at = Position();
    try {
        if (count > Remaining()) return false;
        Read(into, count);
    } catch (const EByteSourceError&) {
        return false;
    }
    Seek(at);
    return true;
}

// ---- buffers ------------------------------------------------------------------------

BufferSource::BufferSource(QByteArray bytes, qint64 from)
    : bytes_(std::move(bytes)),
      memory_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes_.constData()),
                                            static_cast<std::size_t>(bytes_.size()))
                  .subspan(static_cast<std::size_t>(std::clamp<qint64>(from, 0, bytes_.size())))) {}


// ---- files -------------------------------------------------------------------

RandomAccessSource::RandomAccessSource(QIODevice& device) : device_(device), base_(device.pos()) {}

std::uint64_t RandomAccessSource::Remaining() const {
    const std::int64_t end = std::max<qint64>(device_.size() - base_, 0);
    return position_ < end ? static_cast<std::uint64_t>(end - position_) : 0;
}

void RandomAccessSource::Read(void* into, std::size_t count) {
    if (count > Remaining()) EndsAt(position_ + static_cast<std::int64_t>(Remaining()));
    const qint64 at = base_ + position_;
    if (device_.pos() != at && !device_.seek(at)) DeviceFailed(device_, "seeking", position_);
    auto* out = static_cast<char*>(into);
    for (std::size_t done = 0; done < count;) {
        const qint64 got = device_.read(out + done, static_cast<qint64>(count - done));
        if (got <= 0) DeviceFailed(device_, "reading", position_ + static_cast<std::int64_t>(done));
        done += static_cast<std::size_t>(got);
    }
    position_ += static_cast<std::int64_t>(count);
}

// Past the end is allowed: reads there find nothing, and say where the file ended.
void RandomAccessSource::Seek(std::int64_t position) {
    if (position < 0) throw EByteSourceError("seek to offset " + std::to_string(position));
    position_ = position;
}


// ---- pipes and processes ------------------------------------------------------------

// The end is not known until it comes: a record of the picture's size is the bound.
std::uint64_t SequentialSource::Remaining() const {
    if (!Fill(1)) return 0;
    return std::max<std::uint64_t>(reach_, static_cast<std::uint64_t>(KeptEnd() - position_));
}

void SequentialSource::Read(void* into, std::size_t count) {
    Fill(count);
    if (KeptEnd() - position_ < static_cast<std::int64_t>(count)) EndsAt(std::max(KeptEnd(), position_));
    std::memcpy(into, kept_.data() + (position_ - keptFrom_), count);
    position_ += static_cast<std::int64_t>(count);
}

void SequentialSource::Seek(std::int64_t position) {
    if (position < keptFrom_)
        throw EByteSourceError("a sequential device cannot go back to offset " + std::to_string(position));
    position_ = position;
}


bool SequentialSource::Fill(std::size_t count) const {
    const std::int64_t wanted = position_ + static_cast<std::int64_t>(count);
    while (KeptEnd() < wanted && !ended_) {
        ForgetBefore(position_ - static_cast<std::int64_t>(reach_));
        Pull(static_cast<std::size_t>(wanted - KeptEnd()));
    }
    return KeptEnd() > position_;
}

// Whatever the device has, up to a step; with nothing there, waits for it once.
void SequentialSource::Pull(std::size_t count) const {
    const std::size_t step = std::clamp(count, kReadAhead, kLargestRead);
    const std::size_t at = kept_.size();
    kept_.resize(at + step);
    char* out = reinterpret_cast<char*>(kept_.data() + at);
    qint64 got = device_.read(out, static_cast<qint64>(step));
    if (got == 0 && device_.waitForReadyRead(kDeviceWaitMs)) got = device_.read(out, static_cast<qint64>(step));
    kept_.resize(at + static_cast<std::size_t>(std::max<qint64>(got, 0)));
    if (got <= 0) ended_ = true;
}

// Dropped only once the bytes before offset are more than a reach, so that
// each byte is moved about once.
void SequentialSource::ForgetBefore(std::int64_t offset) const {
    const std::int64_t drop = std::min(offset, KeptEnd()) - keptFrom_;
    if (drop <= static_cast<std::int64_t>(reach_)) return;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptFrom_ += drop;
}

}  // namespace zoetrel::qt
