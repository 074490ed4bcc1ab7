// Frame records whose chunks run on to the end of the file, while their size
// fields send the next record back: each would hold most of the file again.
#include "ReaderRig.h"

#include "flic/Format.h"

namespace zoetrel::testing {
namespace {

// frames records of 22 bytes (header and one empty chunk header), then a
// ring frame with `tail` bytes of padding; every chunk claims all the bytes
// from its payload to the end of the file.
writer::Bytes OverlappingFlic(int frames, std::size_t tail, std::uint16_t width = 8, std::uint16_t height = 8) {
    writer::Flic flic;
    flic.width = width;
    flic.height = height;
    for (int i = 0; i <= frames; ++i) flic.frames.push_back({{{BYTE_RUN, {}, {}}}, 22u, {}, {}});
    flic.frames.back().padding.assign(tail, 0);
    flic.frames.back().sizeField.reset();
    const std::size_t fileSize = writer::Write(flic).size();
    for (int i = 0; i <= frames; ++i) {
        const std::size_t payloadStart = 128 + 22 * static_cast<std::size_t>(i) + 22;
        flic.frames[i].chunks[0].sizeField = static_cast<std::uint32_t>(6 + fileSize - payloadStart);
    }
    return writer::Write(flic);
}

using OverlapTest = ReaderRig;

TEST_F(OverlapTest, RecordsThatWouldHoldTheFileManyTimesAreRefused) {
    Open(Save(OverlappingFlic(100, 100000)));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "There was an error while attempting to load the selected file.");
    EXPECT_FALSE(Internals::Loaded(*player));
    EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
}

TEST_F(OverlapTest, AFewOverlappingRecordsStillOpen) {
    // Two records holding the tail once more each stay within twice the file.
    Open(Save(OverlappingFlic(1, 1000)));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Internals::Loaded(*player));
}

// The budget follows from the file alone: a header claiming the largest
// picture allowed lends the records nothing. Four records holding a 1 MiB
// tail each are beyond 2 x the file + 1 MiB, far within 2 x the file + 64 Mi.
TEST_F(OverlapTest, AHugePictureDoesNotWidenTheBudget) {
    const writer::Bytes file = OverlappingFlic(3, 1 << 20, 16384, 4096);
    Open(Save(file));
    EXPECT_EQ(messages, std::vector<std::string>{kLoadErrorMessage});
    EXPECT_FALSE(Internals::Loaded(*player));
    EXPECT_NE(player->LastRefusal().Reason.find("overlap"), std::string::npos) << player->LastRefusal().Reason;
    EXPECT_EQ(LiveBlocksAboveBaseline(), 0);
    // Streaming holds one record at a time, each within the file.
    EXPECT_EQ(DiskRecords(false).records.size(), 4u);
}

}  // namespace
}  // namespace zoetrel::testing
