// Playback runs: which records are shown in which order, with which events,
// from memory and streamed from disk.
#include <gtest/gtest.h>

#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

// Plays files of numbered records and compares the order of records and events the rig noted with
// the expected one. RunTest cases are repeated for the modes that PlayModes supplies, while
// DiskRunTest cases call Play without Open. Looping runs are stopped, or have looping turned off,
// from the frame handler at a fixed count, which gives the expected sequence an exact length. The
// notes are compared after the run has ended.
class RunTest : public PlayModeTest {};

TEST_P(RunTest, TenFramesWithoutLoopingShowEachRecordOnce) {
    LoadNumbered(10, "ten.flc");
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Range(0, 9));
    std::vector<std::string> expected(10, "frame");
    expected.push_back("stop");
    EXPECT_EQ(rig.Events(), expected);
    TFlicInfo info = rig.Info();
    // The number of frames played outlasts the run, while the position is back at 0.
    EXPECT_EQ(info.FramesPlayed, 10);
    EXPECT_EQ(info.CurrentFrame, 0);
    EXPECT_EQ(info.State, stStop);
}

TEST_P(RunTest, LoopingWrapsThroughTheRingFrameToRecordOne) {
    Load(NumberedFlic(10), "loop.flc");
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
        if (seen == 25) rig.player->Stop();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    // 25 frames: records 0 to 9 make 10, the ring frame 11, records 1 to 9 make 20, the ring frame
    // 21, and records 1 to 4 the rest. Record 0 is not shown again, because the ring frame leads
    // back to it.
    EXPECT_EQ(rig.Shown(), Concat({Range(0, 9), {kRingIndex}, Range(1, 9), {kRingIndex}, Range(1, 4)}));
    EXPECT_EQ(rig.loops, 2);
    std::vector<std::string> events = rig.Events();
    // OnLoop comes just before the ring frame's OnFrameChange.
    ASSERT_EQ(events.size(), 25u + 2 + 1);
    // Entries 0 to 9 are the first ten frames. The ring frame is entry 11 and records 1 to 9 are
    // entries 12 to 20, which puts the second loop at 21.
    EXPECT_EQ(events[10], "loop");
    EXPECT_EQ(events[11], "frame");
    EXPECT_EQ(events[21], "loop");
    EXPECT_EQ(events.back(), "stop");
    EXPECT_EQ(rig.Info().FramesPlayed, 25);
}

TEST_P(RunTest, InsideOnFrameChangeTheInfoNamesTheNextRecord) {
    LoadNumbered(3, "info.flc");
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
        if (seen == 6) rig.player->Stop();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    // Shown: 0 1 2 ring 1 2; the record after the last frame reads as 0.
    const int nextRecords[] = {1, 2, 0, 1, 2, 0};
    std::vector<TFlicInfo> infos = rig.Infos();
    ASSERT_EQ(infos.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(infos[k].CurrentFrame, nextRecords[k]) << "after frame " << k + 1;
        // The count already includes the frame being reported.
        EXPECT_EQ(infos[k].FramesPlayed, k + 1);
        EXPECT_EQ(infos[k].State, stPlay);
    }
}

TEST_P(RunTest, WithoutARingFrameRecordZeroStandsInForIt) {
    LoadNumbered(4, "noring.flc", false);
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
        if (seen == 9) rig.player->Stop();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_FALSE(detail::Internals::HasRingFrame(*rig.player));
    EXPECT_EQ(rig.Shown(), Concat({Range(0, 3), {0}, Range(1, 3), {0}}));
    EXPECT_EQ(rig.loops, 2);
    // Entry 4 is record 0 shown in place of the ring frame. The next record is 1, so record 0 does
    // not appear twice in a row.
    EXPECT_EQ(rig.Infos()[4].CurrentFrame, 1);
}

TEST_P(RunTest, TurningLoopingOffDuringTheRingFrameEndsTheRunAfterIt) {
    Load(NumberedFlic(5), "loopoff.flc");
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
        if (seen == 5) rig.player->LoopPlayback(false);  // the ring frame's pass comes next
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Concat({Range(0, 4), {kRingIndex}}));
    // The ring frame is still shown, but looping is off by the time its pass begins, so OnLoop is
    // not raised.
    EXPECT_EQ(rig.loops, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunTest, PlayModes(), PlayModeName);

TEST(DiskRunTest, RefusedHeaderShowsTheLoadMessageAndRaisesNoEvents) {
    TRig rig;
    writer::Flic flic = NumberedFlic(3);
    flic.magic = 0x1234;
    rig.player->FileName(TempFile("foreign.flc", writer::Write(flic)));
    rig.player->PlayFrom(plDisk);
    rig.player->Play();  // no Open: the run reads the header itself
    // No stop event follows a refused header, so waiting for a stop would time out.
    ASSERT_TRUE(rig.WaitForRunEnd());
    std::vector<std::string> messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("There was an error while attempting to load"), std::string::npos) << messages[0];
    EXPECT_TRUE(rig.Events().empty());
    EXPECT_EQ(rig.Info().State, stNone);
}

TEST(DiskRunTest, PlayWithoutOpenStreamsTheFile) {
    TRig rig;
    rig.player->FileName(NumberedFile("noopen.flc", 4));
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(rig.Shown(), Range(0, 3));
    // A run on an opened file ends in stStop; without Open the state is stNone again.
    EXPECT_EQ(rig.Info().State, stNone);
}

}  // namespace
}  // namespace zoetrel::testing
