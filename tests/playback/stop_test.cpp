// Stop straight after Play reaches the run even before it has set FPlaying.
#include "Rig.h"

namespace zoetrel::testing {
namespace {

TEST(StopTest, StopRightAfterPlayEndsALoopingRun) {
    for (TPlayFrom from : {plRAM, plDisk}) {
        TRig rig;
        rig.Load(TempFile("stop_early.flc", writer::Write(NumberedFlic(4))), from);
        rig.player->LoopPlayback(true);
        rig.player->Play();
        rig.player->Stop();
        ASSERT_TRUE(rig.WaitForStops()) << "the stop request was lost";
        EXPECT_LE(rig.frames, 1);  // the pass in progress is still shown
    }
}

}  // namespace
}  // namespace zoetrel::testing
