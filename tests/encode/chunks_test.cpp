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
    const Bytes payload = DeltaFLC(before.data(), after.data(), 1, height, true).value();
    // Line count 1, skip words for 16384 and 1 lines, the last-pixel word, packet count 0.
    EXPECT_EQ(payload, (Bytes{1, 0, 0x00, 0xC0, 0xFF, 0xFF, 5, 0x80, 0, 0}));
    Picture out = before;
    ASSERT_TRUE(decode::DeltaFLC(payload.data(), payload.size(), out.data(), 1, height));
    EXPECT_EQ(out, after);
}

// Without the last-pixel word (which FFmpeg and GIMP place differently) an
// odd line's last pixel comes from a word that starts one pixel before it.
// Words from column 0 end on even columns, so an odd line needs an unchanged
// pixel to skip: one changed all over (or one pixel wide) has no DELTA_FLC.
TEST(DeltaFlcLines, WithoutTheLastPixelWordEndOddLinesWithAWholeWord) {
    const Picture before{1, 2, 3, 4, 5, 6, 7};
    const Picture after{1, 2, 3, 4, 5, 6, 9};
    const Bytes payload = DeltaFLC(before.data(), after.data(), 7, 1, false).value();
    // One line of one packet: skip 5, one word (6, 9).
    EXPECT_EQ(payload, (Bytes{1, 0, 1, 0, 5, 1, 6, 9}));
    Picture out = before;
    ASSERT_TRUE(decode::DeltaFLC(payload.data(), payload.size(), out.data(), 7, 1));
    EXPECT_EQ(out, after);
    const Picture one{1}, other{2}, allChanged(7, 0);
    EXPECT_FALSE(DeltaFLC(one.data(), other.data(), 1, 1, false).has_value());
    EXPECT_FALSE(DeltaFLC(before.data(), allChanged.data(), 7, 1, false).has_value());
    EXPECT_TRUE(DeltaFLC(before.data(), allChanged.data(), 7, 1, true).has_value());
}

// GIMP follows a line's packet count, which one byte holds.
TEST(ByteRunLines, NeedingMoreThan255PacketsFitInto255) {
    const int width = 1200;
    Picture picture(width);
    // Runs of 4: 300 fills would be cheapest; some become literals.
    for (int x = 0; x < width; ++x) picture[x] = static_cast<std::uint8_t>(x / 4);
    const Bytes payload = ByteRun(picture.data(), width, 1);
    int packets = 0;
    for (std::size_t at = 1; at < payload.size(); ++packets) {
        const auto count = static_cast<std::int8_t>(payload[at]);
        at += count > 0 ? 2 : 1 + static_cast<std::size_t>(-count);
    }
    EXPECT_EQ(payload[0], packets);
    EXPECT_LE(packets, 255);
    EXPECT_LT(payload.size(), 1 + 2 * 300 + 300u) << "not much above the 601 bytes of 300 fills";
    Picture out(width, 0xEE);
    ASSERT_TRUE(decode::ByteRun(payload.data(), payload.size(), out.data(), width, 1));
    EXPECT_EQ(out, picture);
}

}  // namespace
}  // namespace zoetrel::encode
