// How a run begins and ends: Play and Stop, the component destroyed or
// reopened while it plays or from its own events, and errors inside a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "playback/Rig.h"
#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace zoetrel::testing {
namespace {

// Drives a player through the ways a run can end and checks what is left afterwards. The tests act
// from the test thread or from the rig's frame handler, pump until the awaited frame or stop count
// arrives, then read the recorded events and messages. Cases that check for leaks take their
// baseline before Play and compare it after the run. FaultsOff is declared ahead of the rig, so it
// is destroyed after it and clears injected faults even when an ASSERT leaves the test early.
class FaultsOff {
public:
    ~FaultsOff() { zp::faults::Reset(); }
};

// The baselines must be taken after Load and before Play, so that what the loaded file holds does
// not count as a leak. Wait for a stop first: back() needs a non-empty event list.
void ExpectCleanEnd(TRig& rig, const zp::TGdiCounts& objects, int timerRequests) {
    EXPECT_FALSE(detail::Internals::Playing(*rig.player));
    EXPECT_EQ(zp::LiveGdiObjects().Total(), objects.Total());
    EXPECT_EQ(zp::TimerPeriodRequests(), timerRequests);
    EXPECT_EQ(rig.Events().back(), "stop");
}

class PlayStopTest : public PlayModeTest {};

TEST_P(PlayStopTest, PlayWhilePlayingAndStopWhileIdleDoNothing) {
    LoadNumbered(6, "twice.flc");
    rig.player->Stop();
    rig.player->Play();
    rig.player->Play();  // the first run may not even have started
    rig.onFrame = [&](int seen) {
        if (seen == 2) rig.player->Play();  // from the run's own thread
    };
    ASSERT_TRUE(rig.WaitForStops());
    rig.player->Stop();
    // A timeout is the passing result here. The condition names the failure, a second stop or a
    // seventh frame, and the pump gives either one time to turn up.
    EXPECT_FALSE(PumpUntil([&] { return rig.stops > 1 || rig.frames > 6; }, 100));
    EXPECT_EQ(rig.Shown(), Range(0, 5));
    EXPECT_EQ(rig.stops, 1);
}

TEST_P(PlayStopTest, PlayRightAfterOnStopWaitsForTheEndingRunAndStartsANewOne) {
    LoadNumbered(3, "again.flc");
    rig.player->Play();
    // OnStop has been raised, but the run may still be finishing.
    ASSERT_TRUE(PumpUntil([&] { return rig.stops == 1; }));
    // This Play must not be ignored like one made in the middle of a run, although the first run
    // may still be active.
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.Shown(), Concat({Range(0, 2), Range(0, 2)}));
}

TEST_P(PlayStopTest, StopRightAfterPlayReachesALoopingRunStillStarting) {
    LoadNumbered(4, "stop_early.flc");
    // Without looping the four records would run out by themselves, and a lost stop request would
    // go unnoticed.
    rig.player->LoopPlayback(true);
    rig.player->Play();
    rig.player->Stop();
    ASSERT_TRUE(rig.WaitForStops()) << "the stop request was lost";
    EXPECT_LE(rig.frames, 1);  // the pass in progress is still shown
}

INSTANTIATE_TEST_SUITE_P(Modes, PlayStopTest, PlayModes(), PlayModeName);

TEST(RunLifetimeTest, DestroyingTheComponentDuringARunStopsItAndWaits) {
    auto rig = std::make_unique<TRig>();
    rig->Load(NumberedFile("destroy.flc", 5));
    // Looping keeps the five records from running out, so the one stop counted below comes from
    // the destruction.
    rig->player->LoopPlayback(true);
    rig->player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig->frames >= 3; }));
    // The counter belongs to the rig, not to the player, so it can still be read once the player
    // is gone.
    std::atomic<int>* stops = &rig->stops;
    delete rig->player;  // must neither deadlock nor leave the run going
    // Nothing is pumped after the delete, so OnStop must have been raised by the time the
    // destructor returned.
    EXPECT_EQ(*stops, 1);
    // Replaces the dangling pointer before the rig itself is destroyed.
    rig->player = new TZoetrel(&rig->form);
}

TEST(RunLifetimeTest, DestroyingTheOwnerFormDuringARunFreesEveryGraphicsObject) {
    // Taken before the form exists, so the objects of the form and its player must be gone too,
    // not just those of the run.
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    auto form = std::make_unique<zp::TForm>(nullptr);
    form->SetBounds(0, 0, 16, 8);
    auto* player = new TZoetrel(form.get());
    std::atomic<int> frames{0};
    player->OnFrameChange([&](zp::TObject*) { ++frames; });
    player->FileName(NumberedFile("destroy_form.flc", 3));
    player->Open();
    player->LoopPlayback(true);
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames >= 3; }));
    form.reset();  // the player goes with it, restoring the palettes it selected into the form's canvas
    EXPECT_EQ(zp::LiveGdiObjects().Total(), objects.Total());
}

TEST(RunLifetimeTest, DestroyingFromAnotherThreadWhileTheRunWaitsForTheUserInterface) {
    TRig rig;
    rig.Load(NumberedFile("destroy2.flc", 5));
    rig.player->LoopPlayback(true);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames >= 2; }));
    EXPECT_TRUE(rig.DestroyFromAnotherThread());
    EXPECT_EQ(rig.stops, 1);
}

TEST(RunLifetimeTest, OpenDuringARunEndsItAndReadsTheNewFile) {
    TRig rig;
    rig.Load(NumberedFile("first.flc", 5));
    rig.player->LoopPlayback(true);
    rig.player->Play();
    ASSERT_TRUE(PumpUntil([&] { return rig.frames >= 3; }));
    rig.player->FileName(NumberedFile("second.flc", 2, true, 12, 4));
    rig.player->Open();
    // Checked without pumping: Open has to end the old run before it returns.
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.Info().Width, 12);
    rig.player->LoopPlayback(false);
    // The frame count carries on across runs. It is read here, between the two, so the second
    // file's two records must add exactly 2.
    const int before = rig.frames;
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.frames, before + 2);
}

TEST(RunLifetimeTest, OpenFromTheRunsOwnOnFrameChangeEndsTheRunWithAnError) {
    TRig rig;
    rig.Load(NumberedFile("own_thread.flc", 6));
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
        // Open has to end the current run first, which it cannot wait for when called from that
        // run's own event. It raises an error instead, and the frame count stays at 2.
        if (seen == 2) rig.player->Open();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.frames, 2);
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_NE(rig.Messages()[0].find("own playback events"), std::string::npos);
    EXPECT_EQ(zp::LiveGdiObjects().Total(), 0);

    // The frames are still loaded: the component plays them again.
    rig.player->LoopPlayback(false);
    rig.onFrame = nullptr;
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.frames, 2 + 6);
}

TEST(RunErrorTest, AFileCutShortWhileStreamingEndsTheRunCleanly) {
    FaultsOff faultsOff;
    TRig rig;
    const std::string path = NumberedFile("cut.flc", 10);
    rig.Load(path, plDisk);
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    const int timerRequests = zp::TimerPeriodRequests();
    // Ten bytes into record 6: records 0 to 5 play, then record 6 runs out.
    const std::uintmax_t sixRecords = std::filesystem::file_size(NumberedFile("cut6.flc", 6, false));
    // The six-record file has no ring frame, so its length is where record 6 starts in the longer
    // file. The cut is set after Load, which therefore still sees the whole file.
    zp::faults::CutFilesAt(static_cast<std::int64_t>(sixRecords + 10));
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.frames, 6);
    ExpectCleanEnd(rig, objects, timerRequests);
    std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];

    // The cut is simulated and the file on disk is untouched, so the same player can stream
    // through to record 9 without another Load.
    zp::faults::Reset();
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    EXPECT_EQ(rig.Shown().back(), 9);
}

TEST(RunErrorTest, ASurfaceThatCannotBeBuiltEndsTheRunWithAMessage) {
    FaultsOff faultsOff;
    TRig rig;
    rig.Load(NumberedFile("nomem.flc", 3, true, 6, 3));  // width 6: a separate block
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    const int timerRequests = zp::TimerPeriodRequests();
    // Armed after Load and the baselines, so the failure hits the run and not the reading of the
    // file.
    zp::faults::FailAllocationAt(1);
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    zp::faults::Reset();
    EXPECT_EQ(rig.frames, 0);
    ExpectCleanEnd(rig, objects, timerRequests);
    std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(messages[0].rfind("Playback of ", 0), 0u) << messages[0];
}

TEST(RunErrorTest, AnOnStopHandlerThatThrowsIsShownAsAnyOtherEventsIs) {
    TRig rig;
    rig.Load(NumberedFile("stop_throws.flc", 2, true, 4, 2));
    std::atomic<int> stops{0};
    // Counts the stop before throwing. The test then waits for the end of the run instead of the
    // rig's own stop count.
    rig.player->OnStop([&](zp::TObject*) {
        ++stops;
        throw std::runtime_error("the stop handler failed");
    });
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForRunEnd());
    EXPECT_EQ(stops, 1);
    const std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Playback of ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("the stop handler failed"), std::string::npos) << messages[0];
}

TEST(RunErrorTest, AHaltThatThrowsInsideDrawFrameLeavesNoStreamedPayloadBehind) {
    writer::Flic flic = NumberedFlic(3);
    // The unknown chunk sits in record 1, so the run is already streaming when it meets it.
    flic.frames[1].chunks.push_back({99, writer::Bytes(5, 7), {}});
    const std::string path = TempFile("halt_unknown_chunk.flc", writer::Write(flic));
    const long baseline = zp::GetMemoryStats().liveBlocks;
    {
        TRig rig;
        rig.Load(path, plDisk);
        // Abort on the unknown chunk; the host's halt handler refuses to end the process.
        zp::TMessageDlgHandler rigHandler = zp::SetMessageDlgHandler(
            [](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
                return message.rfind("Unknown chunk", 0) == 0 ? zp::mrAbort : zp::mrOk;
            });
        zp::THaltHandler previousHalt = zp::SetHaltHandler([](int) { throw std::runtime_error("halt refused"); });
        rig.player->Play();
        // EXPECT rather than ASSERT, so that both handlers are put back even if the wait fails.
        EXPECT_TRUE(rig.WaitForRunEnd());
        zp::SetHaltHandler(previousHalt);
        zp::SetMessageDlgHandler(rigHandler);
    }
    // The inner block has destroyed the rig by now, so a surplus block is one that the interrupted
    // frame left behind.
    EXPECT_EQ(zp::GetMemoryStats().liveBlocks, baseline);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zoetrel::testing
