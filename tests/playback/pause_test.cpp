// Pausing and stepping a run: what is shown and raised while paused, on a
// step, after Resume, and when the run is stopped, destroyed or reopened
// while it waits.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

// How long nothing may happen for a paused run to count as standing still.
constexpr int kQuietMs = 150;

bool NothingMoreWithin(TRig& rig, int frames) {
    return !PumpUntil([&] { return rig.frames > frames || rig.stops > 0; }, kQuietMs);
}

// Pauses from the run's own OnFrameChange, so exactly `frames` are shown;
// stops the same way once `stopAt` frames have been shown. Set before the
// run: the handler may still be running when a paused run's counter moved.
void PauseAfter(TRig& rig, int frames, int stopAt = 0) {
    rig.onFrame = [&rig, frames, stopAt](int seen) {
        if (seen == frames) rig.player->Pause();
        if (seen == stopAt) rig.player->Stop();
    };
}

class PauseTest : public PlayModeTest {
protected:
    void PlayAndPauseAfter(const writer::Flic& flic, const std::string& name, int frames, int stopAt = 0) {
        Load(flic, name);
        PauseAfter(rig, frames, stopAt);
        rig.player->Play();
        ASSERT_TRUE(PumpUntil([&] { return rig.frames == frames; }));
        // The count moves just before the handler that pauses runs.
        ASSERT_TRUE(PumpUntil([&] { return rig.player->Paused(); }));
        EXPECT_EQ(rig.frames, frames);
    }
};

TEST_P(PauseTest, APausedRunRaisesNothingAndKeepsItsCountsAndPicture) {
    rig.player->LoopPlayback(true);
    PlayAndPauseAfter(NumberedFlic(6), "pause.flc", 3);
    EXPECT_TRUE(NothingMoreWithin(rig, 3));
    const TFlicInfo info = rig.Info();
    EXPECT_EQ(info.State, stPlay);
    EXPECT_EQ(info.FramesPlayed, 3);
    EXPECT_EQ(info.CurrentFrame, 3);
    EXPECT_EQ(rig.Shown(), Range(0, 2));
    EXPECT_EQ(rig.ShownIndex(), 2);

    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Events(), (std::vector<std::string>{"frame", "frame", "frame", "stop"}));
    EXPECT_FALSE(rig.player->Paused());
    EXPECT_EQ(rig.Info().FramesPlayed, 3);
}

TEST_P(PauseTest, EachStepShowsTheNextFrameThroughTheRingFrameAndStaysPaused) {
    rig.player->LoopPlayback(true);
    PlayAndPauseAfter(NumberedFlic(3), "step.flc", 3, 7);
    rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 4; }));
    EXPECT_TRUE(NothingMoreWithin(rig, 4));
    EXPECT_EQ(rig.ShownIndex(), kRingIndex);
    EXPECT_EQ(rig.loops, 1);
    rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 5; }));
    EXPECT_TRUE(NothingMoreWithin(rig, 5));
    EXPECT_TRUE(rig.player->Paused());
    EXPECT_EQ(rig.ShownIndex(), 1);
    EXPECT_EQ(rig.Info().CurrentFrame, 2);
    EXPECT_EQ(rig.Info().FramesPlayed, 5);

    rig.player->Resume();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), (std::vector<int>{0, 1, 2, kRingIndex, 1, 2, kRingIndex}));
    EXPECT_EQ(rig.Events(), (std::vector<std::string>{"frame", "frame", "frame", "loop", "frame", "frame", "frame",
                                                      "loop", "frame", "stop"}));
}

TEST_P(PauseTest, StepsAskedForTogetherAreShownOneEach) {
    PlayAndPauseAfter(NumberedFlic(8), "steps.flc", 1);
    for (int i = 0; i < 3; ++i) rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 4; }));
    EXPECT_TRUE(NothingMoreWithin(rig, 4));
    EXPECT_EQ(rig.Shown(), Range(0, 3));
}

TEST_P(PauseTest, AStepOntoTheLastFrameEndsARunThatDoesNotLoop) {
    PlayAndPauseAfter(NumberedFlic(3), "last.flc", 2);
    rig.player->StepFrame();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Range(0, 2));
    EXPECT_FALSE(rig.player->Paused());
    EXPECT_EQ(rig.Info().FramesPlayed, 3);
    EXPECT_EQ(rig.Info().CurrentFrame, 0);
}

TEST_P(PauseTest, ResumeGoesOnWithTheNextFrame) {
    PlayAndPauseAfter(NumberedFlic(6), "resume.flc", 2);
    EXPECT_TRUE(NothingMoreWithin(rig, 2));
    rig.player->Resume();
    EXPECT_FALSE(rig.player->Paused());
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Range(0, 5));
    EXPECT_EQ(rig.Info().FramesPlayed, 6);
}

INSTANTIATE_TEST_SUITE_P(Modes, PauseTest, PlayModes(), PlayModeName);

TEST(PauseCallsTest, WithoutAPausedRunTheyDoNothing) {
    TRig rig;
    rig.Load(NumberedFile("idle_calls.flc", 4));
    rig.player->Pause();
    rig.player->StepFrame();
    rig.player->Resume();
    EXPECT_FALSE(rig.player->Paused());
    // Steps asked for while playing are not kept for a later pause.
    rig.onFrame = [&](int seen) {
        if (seen == 1)
            for (int i = 0; i < 5; ++i) rig.player->StepFrame();
        if (seen == 2) rig.player->Pause();
    };
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 2; }));
    EXPECT_TRUE(NothingMoreWithin(rig, 2));
    rig.player->Resume();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Range(0, 3));

    rig.player->Pause();
    rig.player->StepFrame();
    EXPECT_FALSE(rig.player->Paused());
    rig.player->Play();  // a pause asked for between runs does not hold the next
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.Shown(), Concat({Range(0, 3), Range(0, 3)}));
}

TEST(PauseCallsTest, PauseRightAfterPlayHoldsTheRunBeforeItsSecondFrame) {
    TRig rig;
    rig.Load(NumberedFile("pause_early.flc", 5));
    rig.player->Play();
    rig.player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return detail::Internals::Playing(*rig.player); }));
    // The run may have begun its first frame before the pause; it cannot be further.
    EXPECT_TRUE(NothingMoreWithin(rig, 1));
    const int before = rig.frames;
    rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == before + 1; }));
    EXPECT_EQ(rig.Shown(), Range(0, before));
    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops());
}

// A minute per frame: without the pause cutting the wait short, neither the
// first frame's OnFrameChange nor the step would come within the test.
TEST(PauseCallsTest, APauseDuringALongIntervalHoldsAtOnceAndAStepDoesNotWait) {
    TRig rig;
    rig.Load(TempFile("long_interval.flc", writer::Write(NumberedFlic(5))));
    rig.player->CustomSpeed(60000);
    rig.player->Play();
    // The whole pixel: a black control also reads as index 0, before the
    // first frame is shown, and a pause then would hold the run before it.
    auto firstShown = [&] {
        return rig.form.Surface()->Pixel(rig.player->Left(), rig.player->Top()) == NumberedPixel(0);
    };
    ASSERT_TRUE(PumpUntil([&] { return firstShown() && detail::Internals::Playing(*rig.player); }));
    rig.player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 1; }));
    rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 2; }));
    EXPECT_EQ(rig.Shown(), Range(0, 1));
    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops());
}

TEST(PauseCallsTest, ARepaintWhilePausedShowsTheHeldPictureAgain) {
    TRig rig;
    rig.Load(NumberedFile("repaint.flc", 5));
    PauseAfter(rig, 3);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 3 && rig.player->Paused(); }));
    rig.form.Repaint();
    EXPECT_NE(rig.form.Surface()->Pixel(0, 0), NumberedPixel(2)) << "the repaint did not cover the picture";
    EXPECT_TRUE(PumpUntil([&] { return rig.ShownIndex() == 2; }));
    EXPECT_EQ(rig.frames, 3);

    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops());
    rig.form.Repaint();
    EXPECT_FALSE(PumpUntil([&] { return rig.ShownIndex() == 2; }, kQuietMs)) << "a stopped run painted again";
}

TEST(PausedRunLifetimeTest, DestroyingThePausedComponentEndsItsRun) {
    TRig rig;
    rig.Load(NumberedFile("destroy_paused.flc", 5));
    PauseAfter(rig, 2);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 2 && rig.player->Paused(); }));
    delete rig.player;
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.frames, 2);
    rig.player = new TZoetrel(&rig.form);
}

TEST(PausedRunLifetimeTest, DestroyingThePausedComponentFromAnotherThread) {
    TRig rig;
    rig.Load(NumberedFile("destroy_paused2.flc", 5));
    PauseAfter(rig, 2);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 2 && rig.player->Paused(); }));
    EXPECT_TRUE(rig.DestroyFromAnotherThread());
    EXPECT_EQ(rig.stops, 1);
}

TEST(PausedRunLifetimeTest, OpenWhilePausedEndsTheRunAndTheNextRunPlaysUnpaused) {
    TRig rig;
    rig.Load(NumberedFile("open_paused.flc", 5));
    PauseAfter(rig, 2);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 2 && rig.player->Paused(); }));
    rig.player->FileName(NumberedFile("open_paused_next.flc", 3, true, 12, 4));
    rig.player->Open();
    EXPECT_EQ(rig.stops, 1);
    EXPECT_FALSE(rig.player->Paused());
    EXPECT_EQ(rig.Info().Width, 12);
    rig.onFrame = nullptr;
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.frames, 2 + 3);
}

TEST(PausedRunLifetimeTest, SettersWhilePausedTakeEffectOnTheNextStep) {
    TRig rig;
    rig.Load(TempFile("setters_paused.flc", writer::Write(NumberedFlic(4))));
    PauseAfter(rig, 3);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 3 && rig.player->Paused(); }));
    rig.player->LoopPlayback(true);  // else the last frame would end the run
    rig.player->Brightness(10);
    rig.player->Contrast(0.5);
    rig.player->StepFrame();
    rig.player->StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames == 5; }));
    EXPECT_EQ(rig.loops, 1);
    EXPECT_EQ(rig.ShownIndex(), kRingIndex / 2 + 10) << "red of the ring frame's colour, adjusted";
    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops());
}

}  // namespace
}  // namespace zoetrel::testing
