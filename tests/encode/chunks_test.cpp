// The chunk encoders at their limits, decoded back by decode/: lines that
// need more packets than a count byte holds, and line skips longer than one
// DELTA_FLC skip word holds.
#include <gtest/gtest.h>

#include "codec/Decoders.h"
#include "codec/Encoder.h"

namespace zoetrel::encode {
namespace {

using Picture = std::vector<std::uint8_t>;

// Every fifth pixel changed: cheapest as one packet per pixel, too many to count.
TEST(DeltaFliLines, NeedingMoreThan255PacketsFallBackToFewerPackets) {
    const int width = 2000;
    const Picture before(width, 0);
    Picture after = before;
    for (int x = 0; x < width; x += 5) after[x] = 7;
    const Bytes payload = DeltaFLI(before.data(), after.data(), width, 1);
    ASSERT_GT(payload.size(), 4u);
    EXPECT_LE(payload[4], 255);
    Picture out = before;
    ASSERT_TRUE(decode::DeltaFLI(payload.data(), payload.size(), out.data(), width, 1));
    EXPECT_EQ(out, after);
}

TEST(DeltaFlcLines, SkipsLongerThanOneWordAreSplit) {
    const int height = 16386;
    const Picture before(height, 0);
    Picture after = before;
    after.back() = 5;
    const Bytes payload = DeltaFLC(before.data(), after.data(), 1, height);
    // Line count 1, skip words for 16384 and 1 lines, the last-pixel word, packet count 0.
    EXPECT_EQ(payload, (Bytes{1, 0, 0x00, 0xC0, 0xFF, 0xFF, 5, 0x80, 0, 0}));
    Picture out = before;
    ASSERT_TRUE(decode::DeltaFLC(payload.data(), payload.size(), out.data(), 1, height));
    EXPECT_EQ(out, after);
}

TEST(ByteRunLines, OfManyPacketsDecodeByTheirWidth) {
    const int width = 1200;
    Picture picture(width);
    // Runs of 4: 300 fills, cheaper than any literal.
    for (int x = 0; x < width; ++x) picture[x] = static_cast<std::uint8_t>(x / 4);
    const Bytes payload = ByteRun(picture.data(), width, 1);
    EXPECT_EQ(payload[0], 255);
    Picture out(width, 0xEE);
    ASSERT_TRUE(decode::ByteRun(payload.data(), payload.size(), out.data(), width, 1));
    EXPECT_EQ(out, picture);
}

}  // namespace
}  // namespace zoetrel::encode
