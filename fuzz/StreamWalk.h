// Walks a player's frame source as a looping run would, without a thread:
// every frame and the ring frame, a rewind, frame 1 again. Shared by the
// reader fuzzer and the reliability tests; I/O errors propagate.
#pragma once

#include <algorithm>

#include "flic/FrameSource.h"

namespace zoetrel::detail {

struct TWalk {
    std::uint64_t passBytes = 0;      // payload bytes of one pass over the frames
    std::uint64_t largestRecord = 0;  // payload bytes of the largest record held
};

inline std::uint64_t PayloadBytes(const TFrameRecord& record) {
    std::uint64_t bytes = 0;
    for (const TChunkEntry& chunk : record.chunks) bytes += chunk.size - ChunkHeaderSize;
    return bytes;
}

inline std::uint64_t GiveAndRelease(TFrameSource& source, TZoetrel& player, int frame, TWalk& walk) {
    const int record = source.Give(frame);
    const std::uint64_t held = PayloadBytes(Internals::Record(player, record));
    walk.largestRecord = std::max(walk.largestRecord, held);
    source.Release(record);
    return held;
}

// Over the frames as the player holds them: in memory when loaded, else
// streamed. False when the header is refused. The file is closed either way.
inline bool WalkFrames(TZoetrel& player, TWalk* walk = nullptr) {
    TFrameSource source(player);
    if (!source.Open()) return false;
    TWalk seen;
    const int frames = Internals::Header(player).frames;
    for (int i = 0; i <= frames; ++i) seen.passBytes += GiveAndRelease(source, player, i, seen);
    source.Rewind();
    GiveAndRelease(source, player, 1, seen);
    source.Close();
    if (walk) *walk = seen;
    return true;
}

// Streamed from disk, whatever memory held.
inline bool WalkStream(TZoetrel& player, bool readBig, TWalk* walk = nullptr) {
    Internals::FreeFLCMemory(player);
    player.ReadBig(readBig);
    return WalkFrames(player, walk);
}

}  // namespace zoetrel::detail
