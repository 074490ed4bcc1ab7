// The player's files as the codec's byte source: the run-time's untyped file
// with record size 1, whose every read and seek is checked, and the codec's
// refusals turned back into the player's own exceptions.
#pragma once

#include "platform/runtime/Files.h"
#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicErrors.h"

namespace zoetrel {

// DiskPosition follows every read and seek; Size is the file's as taken when it was opened.
class TPlayerFileSource : public TByteSource {
public:
    std::int64_t Position() const override { return DiskPosition; }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;
    // The player's own seeks raise the run-time's EInOutError, as every I/O after the header does.
    void SeekFile(std::int64_t position);

    zp::TUntypedFile file;
    std::int64_t DiskPosition = 0;
    std::int64_t Size = 0;
};

// Payloads and chunk entries from the run-time's counted allocator.
const TAllocator& PlayerAllocator();

// EFlicFormatError for what the bytes say, EFlicReadError (an EInOutError) for bytes that could not be had.
[[noreturn]] void RaiseForPlayer(const EFlicRefused& refused);

// Runs a codec step, raising its refusal as the player's exception.
template <class Step>
decltype(auto) AsPlayer(Step step) {
    try {
        return step();
    } catch (const EFlicRefused& refused) {
        RaiseForPlayer(refused);
    }
}

}  // namespace zoetrel
