/*
 * Backs the codec's byte source with a run-time file and translates errors both ways: file errors
 * go in as EByteSourceError, and codec refusals come out as the player's own exceptions.
 */
#include "flic/FileSource.h"

#include "platform/runtime/Memory.h"

namespace zoetrel {
namespace {

// The run-time's own error, as the codec's: its code and message go along.
template <class Step>
void AsSourceError(Step step) {
    try {
        step();
    } catch (const zp::EInOutError& e) {
        throw EByteSourceError(e.what(), e.ErrorCode);
    }
}

}  // namespace

const TAllocator& PlayerAllocator() {
    static constexpr TAllocator allocator{zp::GetMem, zp::FreeMem};
    return allocator;
}

std::uint64_t TPlayerFileSource::Remaining() const {
    // Size is fixed at opening, so a position past it must give 0, not a negative difference
    // wrapped to a huge count.
    return DiskPosition < Size ? static_cast<std::uint64_t>(Size - DiskPosition) : 0;
}

void TPlayerFileSource::Read(void* into, std::size_t count) {
    AsSourceError([&] { zp::BlockRead(file, into, count); });
    // Reached only after a successful read; a throw leaves DiskPosition unchanged.
    DiskPosition += static_cast<std::int64_t>(count);
}

void TPlayerFileSource::Seek(std::int64_t position) {
    AsSourceError([&] { SeekFile(position); });
}

void TPlayerFileSource::SeekFile(std::int64_t position) {
    zp::Seek(file, position);
    DiskPosition = position;
}

void RaiseForPlayer(const EFlicRefused& refused) {
    if (refused.Kind == EFlicRefused::TKind::Format) throw EFlicFormatError(refused.Refusal);
    // Code 0 becomes a disk read error, and an empty message takes that code's text.
    const int code = refused.Code ? refused.Code : zp::ioDiskReadError;
    const std::string message = refused.SourceMessage.empty() ? zp::IOErrorMessage(code) : refused.SourceMessage;
    throw EFlicReadError(code, message, refused.Refusal);
}

}  // namespace zoetrel
