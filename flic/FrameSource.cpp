// One frame source for memory playback and disk streaming.
#include "flic/FrameSource.h"

namespace zoetrel {

bool TFrameSource::Open() {
    streaming_ = !player_.FLoaded;
    open_ = !streaming_ || player_.OpenStream(stream_);
    return open_;
}

int TFrameSource::Give(int frame) {
    if (streaming_) {
        if (frame == player_.FHeader.frames && EndsBeforeRingFrame(stream_)) {
            player_.FHasRingFrame = false;
            stream_.Seek(player_.FHeader.oframe1);
        }
        player_.ReadDiskFrame(stream_, RecordOf(player_, frame));
    }
    return RecordOf(player_, frame);
}

void TFrameSource::Release(int record) {
    if (streaming_) player_.FreeDiskFrame(record);
}

void TFrameSource::Rewind() {
    if (streaming_) player_.RewindStream(stream_);
}

void TFrameSource::Close() {
    if (!streaming_ || !open_) return;
    open_ = false;
    player_.CloseStream(stream_);
}

int TFrameSource::RecordOf(const TZoetrel& player, int frame) {
    return frame == player.FHeader.frames && !player.FHasRingFrame ? 0 : frame;
}

}  // namespace zoetrel
