// The frames of a playback run behind one interface, held in memory or
// streamed from disk: give the record of a frame, release it, go back to
// frame 1. A file without a ring frame has record 0 stand in for it, in
// either mode.
//
//   TFrameSource source(player);
//   if (!source.Open()) return;          // refused, and the user was told
//   const int record = source.Give(frame);
//   ... DrawFrame(record) ...
//   source.Release(record);
//   source.Rewind();                     // after the ring frame
//   source.Close();
#pragma once

#include <optional>
#include <utility>

#include "component/Internals.h"

namespace zoetrel {

class TFrameSource {
public:
    explicit TFrameSource(TZoetrel& player) : player_(player) {}

    // Streams when the player holds no frames in memory: opens the file and
    // checks its header. False when the header is refused.
    bool Open();
    // Streaming: reads the record of `frame` now; Give hands it out later.
    void ReadAhead(int frame);
    // The record that holds `frame`, read from the file first when streaming.
    int Give(int frame);
    // Done with the record: its payloads are released when streaming.
    void Release(int record);
    // The next frame given is frame 1.
    void Rewind();
    void Close();

    // The record that holds `frame` of the player's file.
    static int RecordOf(const TZoetrel& player, int frame);

private:
    TZoetrel& player_;
    detail::TFlicStream stream_;
    bool streaming_ = false;
    bool open_ = false;
    std::optional<std::pair<int, int>> ahead_;  // a frame read ahead and its record
};

}  // namespace zoetrel
