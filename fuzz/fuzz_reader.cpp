// The reader over any file: Open into memory, then the frame source streamed
// from disk (every record, the ring frame, a rewind) with ReadBig off and on.
// Memory and chunk-by-chunk streaming read records the same way, so they must
// agree on whether the file can be read and whether it has a ring frame,
// except that memory refuses records overlapping past its payload budget.
// What Open holds, blocks and their bookkeeping, never exceeds that budget,
// and a refused header costs nothing.
#include "FuzzSupport.h"
#include "StreamWalk.h"
#include "flic/Format.h"
#include "platform/Probes.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;

struct ReadResult {
    bool read;
    bool ring;
    bool operator==(const ReadResult&) const = default;
};

bool HeaderRefused(const std::uint8_t* data, std::size_t size) {
    if (size < zoetrel::FlicHeaderSize) return true;
    std::uint8_t raw[zoetrel::FlicHeaderSize];
    std::copy(data, data + sizeof raw, raw);
    // As the player judges it: files of colours are played too.
    return !zoetrel::CheckHeader(zoetrel::TFlicHeader::FromBytes(raw), true).Reason.empty();
}

void ExpectNothingAllocated(bool headerRefused, const char* where) {
    if (headerRefused && zp::faults::Allocations() != 0)
        zoetrel::fuzz::Fail(std::string(where) + " allocated for a refused header");
}

// What an allocation costs beside its bytes: the allocator's header and the counted table's entry.
constexpr long long kBlockBookkeeping = 64;

ReadResult OpenIntoMemory(TZoetrel& player, std::uint64_t budget) {
    const long messagesBefore = zoetrel::fuzz::MessagesShown();
    const zp::TMemoryStats before = zp::GetMemoryStats();
    player.PlayFrom(zoetrel::plRAM);
    try {
        player.Open();
    } catch (const zp::EInOutError&) {
        if (Internals::Loaded(player)) zoetrel::fuzz::Fail("Open failed but left the file loaded");
        if (player.LastRefusal().Reason.empty()) zoetrel::fuzz::Fail("Open failed without a reason");
        return {false, false};
    }
    const zp::TMemoryStats after = zp::GetMemoryStats();
    const long long held = after.liveBytes - before.liveBytes + (after.liveBlocks - before.liveBlocks) * kBlockBookkeeping;
    if (static_cast<std::uint64_t>(held) > budget) zoetrel::fuzz::Fail("Open holds more than twice the file and 1 MiB");
    if (!Internals::Loaded(player)) {
        if (zoetrel::fuzz::MessagesShown() == messagesBefore) zoetrel::fuzz::Fail("Open neither loaded the file nor said why");
        if (player.LastRefusal().Reason.empty()) zoetrel::fuzz::Fail("Open refused the file without a reason");
    }
    return {Internals::Loaded(player), Internals::Loaded(player) && Internals::HasRingFrame(player)};
}

ReadResult StreamFromDisk(TZoetrel& player, bool readBig, zoetrel::detail::TWalk& walk) {
    try {
        const bool read = zoetrel::detail::WalkStream(player, readBig, &walk);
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
    const std::uint64_t budget = zoetrel::MemoryPayloadBudget(size);
    const bool headerRefused = HeaderRefused(data, size);
    zp::faults::Reset();
    const ReadResult inMemory = OpenIntoMemory(*player, budget);
    ExpectNothingAllocated(headerRefused, "Open");
    Internals::FreeFLCMemory(*player);
    for (bool readBig : {false, true}) {
        zoetrel::detail::TWalk walk;
        zp::faults::Reset();
        const ReadResult onDisk = StreamFromDisk(*player, readBig, walk);
        ExpectNothingAllocated(headerRefused, "streaming");
        if (walk.largestRecord > budget) zoetrel::fuzz::Fail("a streamed record holds more than the payload budget");
        if (readBig) continue;
        const bool overBudget = !inMemory.read && onDisk.read && walk.passBytes > budget;
        if (!(onDisk == inMemory) && !overBudget) zoetrel::fuzz::Fail("memory and disk streaming disagree about the file");
    }
    return 0;
}
