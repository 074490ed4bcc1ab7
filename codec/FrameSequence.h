// The order in which a FLIC's frame records are shown, and its ring frame.
// Steps 0 to frames - 1 show records 0 to frames - 1. Step `frames` is the
// ring frame, which turns the last picture back into the first: record
// `frames`, or record 0 where the file ends before one. A loop goes on with
// step 1, read from where step 1's record started.
#pragma once

#include <cstdint>

#include "zoetrel/ByteSource.h"

namespace zoetrel {

class TFrameSequence {
public:
    // What follows a step that was shown.
    struct TAfter {
        int Step;     // the step to show next
        bool Looped;  // it goes back to step 1: a streamed file rewinds
        bool Ends;    // the run ends after the step shown
    };

    explicit TFrameSequence(int frames = 0) : frames_(frames) {}

    int Frames() const { return frames_; }
    bool HasRingFrame() const { return hasRingFrame_; }
    void SetRingFrame(bool present) { hasRingFrame_ = present; }
    // The record that step `step` shows.
    int RecordOf(int step) const { return step == frames_ && !hasRingFrame_ ? 0 : step; }

    // A file may end exactly where its ring frame would start: then it has
    // none. Asked before the record of `step` is read at the source's position.
    bool EndsBeforeRingFrame(int step, const TByteSource& source) {
        if (step != frames_ || source.Remaining() != 0) return false;
        hasRingFrame_ = false;
        return true;
    }
    // Streaming: the record of `step` starts at `offset`. The first step's
    // is where a file without a ring frame reads it again, step 1's where a
    // loop goes on.
    void Started(int step, std::int64_t offset) {
        if (step == 0) firstOffset_ = offset;
        if (step == 1) loopOffset_ = offset;
    }
    std::int64_t FirstOffset() const { return firstOffset_; }
    std::int64_t LoopOffset() const { return loopOffset_; }

    TAfter After(int shown, bool loop) const {
        const int next = shown + 1;
        if (next == frames_ + 1) return loop ? TAfter{1, true, false} : TAfter{next, false, true};
        return {next, false, next == frames_ && !loop};
    }

private:
    int frames_;
    bool hasRingFrame_ = true;
    std::int64_t firstOffset_ = 0;
    std::int64_t loopOffset_ = 0;
};

}  // namespace zoetrel
