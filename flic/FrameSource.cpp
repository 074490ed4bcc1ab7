// One frame source for memory playback and disk streaming.
#include "flic/FrameSource.h"

#include <utility>

#include "component/PlayerState.h"

namespace zoetrel {

bool TFrameSource::Open() {
    streaming_ = !player_.FLoaded;
    open_ = !streaming_ || player_.OpenStream(stream_);
    return open_;
}

void TFrameSource::ReadAhead(int frame) {
    if (!streaming_) return;
    const int record = Give(frame);
    ahead_ = {frame, record};
}

int TFrameSource::Give(int frame) {
    TFrameSequence& sequence = player_.FState->Sequence;
    if (!streaming_) return sequence.RecordOf(frame);
    if (ahead_ && ahead_->first == frame) return std::exchange(ahead_, std::nullopt)->second;
    if (sequence.EndsBeforeRingFrame(frame, stream_)) stream_.SeekFile(sequence.FirstOffset());
    const int record = sequence.RecordOf(frame);
    // A file of one frame and no ring frame shows record 0 as frame 1 too: a loop goes on there.
    if (frame == 1 && record == 0) player_.StartDiskFrame(stream_, frame);
    player_.ReadDiskFrame(stream_, record);
    return record;
}

void TFrameSource::Release(int record) {
    if (streaming_) player_.FreeDiskFrame(record);
}

void TFrameSource::Rewind() {
    if (streaming_) player_.RewindStream(stream_);
}

void TFrameSource::Close() {
    if (!streaming_ || !open_) return;
    if (ahead_) Release(std::exchange(ahead_, std::nullopt)->second);  // read, never shown
    open_ = false;
    player_.CloseStream(stream_);
}

int TFrameSource::RecordOf(const TZoetrel& player, int frame) { return player.FState->Sequence.RecordOf(frame); }

}  // namespace zoetrel
