// The reader over any file: Open into memory, then the disk-streaming steps
// (every record, the ring frame, a rewind) with ReadBig off and on.
#include "FuzzSupport.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;
using zoetrel::detail::TFlicStream;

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

void ReadAndRelease(TZoetrel& player, TFlicStream& stream, int index) {
    Internals::ReadDiskFrame(player, stream, index);
    // A file that ends where its ring frame would start shows record 0 there.
    const bool standIn = index == Internals::Header(player).frames && !Internals::HasRingFrame(player);
    Internals::FreeDiskFrame(player, standIn ? 0 : index);
}

void StreamFromDisk(TZoetrel& player, bool readBig) {
    player.ReadBig(readBig);
    TFlicStream stream;
    if (!Internals::OpenStream(player, stream)) return;
    try {
        const int frames = Internals::Header(player).frames;
        for (int i = 0; i <= frames; ++i) ReadAndRelease(player, stream, i);
        Internals::RewindStream(player, stream);
        if (frames > 1) ReadAndRelease(player, stream, 1);
        Internals::CloseStream(player, stream);
    } catch (const zp::EInOutError&) {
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
