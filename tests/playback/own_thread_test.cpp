// Open from inside the component's own playback event must not free the
// frames that the run is decoding: the run ends with an error instead.
#include "Rig.h"
#include "platform/Probes.h"

namespace zoetrel::testing {
namespace {

TEST(OwnRunThread, OpenFromOnFrameChangeEndsTheRunWithAnError) {
    TRig rig;
    rig.Load(TempFile("own_thread.flc", writer::Write(NumberedFlic(6))));
    rig.player->LoopPlayback(true);
    rig.onFrame = [&](int seen) {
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

}  // namespace
}  // namespace zoetrel::testing
