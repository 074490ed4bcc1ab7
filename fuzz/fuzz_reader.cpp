// The reader over any file: Open into memory, then the disk-streaming steps
// (every record, the ring frame, a rewind) with ReadBig off and on. Memory
// and chunk-by-chunk streaming read records the same way, so they must agree
// on whether the file can be read and whether it has a ring frame, except
// that memory refuses records overlapping into more than twice the file.
#include "FuzzSupport.h"
#include "StreamWalk.h"
#include "flic/Format.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;

struct ReadResult {
    bool read;
    bool ring;
    bool operator==(const ReadResult&) const = default;
};

ReadResult OpenIntoMemory(TZoetrel& player) {
    const long messagesBefore = zoetrel::fuzz::MessagesShown();
    player.PlayFrom(zoetrel::plRAM);
    try {
        player.Open();
    } catch (const zp::EInOutError&) {
        if (Internals::Loaded(player)) zoetrel::fuzz::Fail("Open failed but left the file loaded");
        return {false, false};
    }
    if (!Internals::Loaded(player) && zoetrel::fuzz::MessagesShown() == messagesBefore)
        zoetrel::fuzz::Fail("Open neither loaded the file nor said why");
    return {Internals::Loaded(player), Internals::Loaded(player) && Internals::HasRingFrame(player)};
}

ReadResult StreamFromDisk(TZoetrel& player, bool readBig, std::uint64_t* held = nullptr) {
    try {
        const bool read = zoetrel::detail::WalkStream(player, readBig, held);
        return {read, read && Internals::HasRingFrame(player)};
    } catch (const zp::EInOutError&) {
    } catch (const zoetrel::EFlicFormatError&) {
        // A record refused while streaming; a run reports it with its message.
    }
    return {false, false};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zoetrel::fuzz::ScopedPlayer player(zoetrel::fuzz::WriteInputFile(data, size));
    const ReadResult inMemory = OpenIntoMemory(*player);
    Internals::FreeFLCMemory(*player);
    std::uint64_t held = 0;
    const ReadResult onDisk = StreamFromDisk(*player, false, &held);
    const bool overBudget =
        !inMemory.read && onDisk.read && held > zoetrel::MemoryPayloadBudget(Internals::Header(*player), size);
    if (!(onDisk == inMemory) && !overBudget)
        zoetrel::fuzz::Fail("memory and disk streaming disagree about the file");
    StreamFromDisk(*player, true);
    return 0;
}
