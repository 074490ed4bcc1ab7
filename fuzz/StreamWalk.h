// Drives the disk-streaming steps as a looping run would, without a thread:
// every record and the ring frame, a rewind, record 1 again. Shared by the
// reader fuzzer and the reliability tests; I/O errors propagate.
#pragma once

#include "component/Internals.h"

namespace zoetrel::detail {

// Returns the payload bytes the record held.
inline std::uint64_t ReadAndReleaseDiskFrame(TZoetrel& player, TFlicStream& stream, int index) {
    Internals::ReadDiskFrame(player, stream, index);
    // A file that ends where its ring frame would start shows record 0 there.
    const bool standIn = index == Internals::Header(player).frames && !Internals::HasRingFrame(player);
    const TFrameRecord& record = Internals::Record(player, standIn ? 0 : index);
    std::uint64_t held = 0;
    for (int j = 0; j < record.header.chunks; ++j) held += record.chunks[j].size - ChunkHeaderSize;
    Internals::FreeDiskFrame(player, standIn ? 0 : index);
    return held;
}

// False when the header is refused; the stream is closed either way, also
// when an exception leaves.
// *held, when given, receives the payload bytes of one pass over the records.
inline bool WalkStream(TZoetrel& player, bool readBig, std::uint64_t* held = nullptr) {
    player.ReadBig(readBig);
    TFlicStream stream;
    if (!Internals::OpenStream(player, stream)) return false;
    try {
        const int frames = Internals::Header(player).frames;
        std::uint64_t pass = 0;
        for (int i = 0; i <= frames; ++i) pass += ReadAndReleaseDiskFrame(player, stream, i);
        if (held) *held = pass;
        Internals::RewindStream(player, stream);
        if (frames > 1) ReadAndReleaseDiskFrame(player, stream, 1);
    } catch (...) {
        // As a run does: the stream is closed on the way out, quietly.
        zp::IOChecksOff quiet;
        Internals::CloseStream(player, stream);
        zp::IOResult();
        throw;
    }
    Internals::CloseStream(player, stream);
    return true;
}

}  // namespace zoetrel::detail
