// The reader over any file: Open into memory, then the disk-streaming steps
// (every record, the ring frame, a rewind) with ReadBig off and on.
#include "FuzzSupport.h"
#include "flic/Format.h"
#include "StreamWalk.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;

void OpenIntoMemory(TZoetrel& player) {
    const long messagesBefore = zoetrel::fuzz::MessagesShown();
    player.PlayFrom(zoetrel::plRAM);
    try {
        player.Open();
    } catch (const zp::EInOutError&) {
        if (Internals::Loaded(player)) zoetrel::fuzz::Fail("Open failed but left the file loaded");
        return;
    }
    if (!Internals::Loaded(player) && zoetrel::fuzz::MessagesShown() == messagesBefore)
        zoetrel::fuzz::Fail("Open neither loaded the file nor said why");
}

void StreamFromDisk(TZoetrel& player, bool readBig) {
    try {
        zoetrel::detail::WalkStream(player, readBig);
    } catch (const zp::EInOutError&) {
    } catch (const zoetrel::EFlicFormatError&) {
        // A record refused while streaming; a run reports it with its message.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zoetrel::fuzz::ScopedPlayer player(zoetrel::fuzz::WriteInputFile(data, size));
    OpenIntoMemory(*player);
    Internals::FreeFLCMemory(*player);
    StreamFromDisk(*player, false);
    StreamFromDisk(*player, true);
    return 0;
}
