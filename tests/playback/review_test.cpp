// A disk-streaming run that ends inside a frame: the record it read is still
// released.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Rig.h"
#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace zoetrel::testing {
namespace {

TEST(StreamedRecordTest, AHaltThatThrowsInsideDrawFrameLeavesNoPayloadBehind) {
    writer::Flic flic = NumberedFlic(3);
    flic.frames[1].chunks.push_back({99, writer::Bytes(5, 7), {}});
    const std::string path = TempFile("review_unknown_chunk.flc", writer::Write(flic));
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
        EXPECT_TRUE(rig.WaitForRunEnd());
        zp::SetHaltHandler(previousHalt);
        zp::SetMessageDlgHandler(rigHandler);
    }
    EXPECT_EQ(zp::GetMemoryStats().liveBlocks, baseline);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zoetrel::testing
