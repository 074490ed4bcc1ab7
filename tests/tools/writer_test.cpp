// The fixture writer's encoders, decoded back by the component's decoders.
#include <gtest/gtest.h>

#include <random>

#include "codec/Decoders.h"
#include "platform/runtime/ByteCursor.h"
#include "writer/FlicWriter.h"

namespace zoetrel {

using zp::LoadU16;
using zp::LoadU32;
namespace {

using Picture = std::vector<std::uint8_t>;

// The name ends up in the test's own name, so it must be unique among the cases and made of
// letters, digits and underscores.
struct PictureCase {
    const char* name;
    int width, height;
};
// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// An odd width leaves a byte over where a delta works in 16-bit words, one pixel is the smallest
// picture, and 320 and 700 are more than one byte can count.
const PictureCase kSizes[] = {{"even", 320, 200}, {"odd", 17, 5}, {"one_pixel", 1, 1}, {"wide", 700, 2}};

Picture Noise(int width, int height, unsigned seed, int distinct) {
    std::mt19937 random(seed);
    Picture p(static_cast<std::size_t>(width) * height);
    for (auto& v : p) v = static_cast<std::uint8_t>(random() % distinct);
    return p;
}

// Mostly equal to base, with scattered changes and some long runs.
Picture Changed(Picture p, unsigned seed) {
    std::mt19937 random(seed);
    // At least one write, even for a single pixel; a write may hit the same place twice or store
    // the value already there.
    for (std::size_t i = 0; i < p.size() / 7 + 1; ++i) p[random() % p.size()] = static_cast<std::uint8_t>(random());
    // The run may cross row ends and stops at the picture's end, so small pictures get a shorter
    // one.
    const std::size_t start = random() % p.size();
    for (std::size_t i = start; i < std::min(p.size(), start + 300); ++i) p[i] = 9;
    return p;
}

class EncoderRoundTrip : public ::testing::TestWithParam<PictureCase> {};

TEST_P(EncoderRoundTrip, ByteRunDecodesToThePicture) {
    const auto [name, w, h] = GetParam();
    // One value makes the whole picture a single flat colour, three mix short runs with changes,
    // and 256 leave few repeats to pack.
    for (int distinct : {1, 3, 256}) {
        const Picture picture = Noise(w, h, 1, distinct);
        const writer::Bytes payload = writer::EncodeByteRun(picture, w, h);
        // Filled with 0xEE so that a pixel the decoder leaves out does not pass for a decoded 0.
        Picture out(picture.size(), 0xEE);
        ASSERT_TRUE(decode::ByteRun(payload.data(), payload.size(), out.data(), w, h));
        EXPECT_EQ(out, picture) << name << " with " << distinct << " values";
    }
}

TEST_P(EncoderRoundTrip, DeltasTurnThePreviousPictureIntoTheNext) {
    const auto [name, w, h] = GetParam();
    const Picture before = Noise(w, h, 2, 4);
    // No change at all, scattered changes with a run, and a nearly complete change.
    for (const Picture& after : {before, Changed(before, 3), Noise(w, h, 4, 256)}) {
        const writer::Bytes fli = writer::EncodeDeltaFLI(before, after, w, h);
        // Deltas are applied in place, so the buffer must hold the previous picture first; it is
        // reset before the second format for the same reason.
        Picture out = before;
        ASSERT_TRUE(decode::DeltaFLI(fli.data(), fli.size(), out.data(), w, h));
        EXPECT_EQ(out, after) << name << " DELTA_FLI";
        const writer::Bytes flc = writer::EncodeDeltaFLC(before, after, w, h);
        out = before;
        ASSERT_TRUE(decode::DeltaFLC(flc.data(), flc.size(), out.data(), w, h));
        EXPECT_EQ(out, after) << name << " DELTA_FLC";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncoderRoundTrip, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encoders, UnchangedPicturesGiveEmptyDeltas) {
    const Picture p = Noise(8, 4, 5, 256);
    // DELTA_FLI keeps two 16-bit numbers even when empty, its first line and its line count;
    // DELTA_FLC has the line count alone.
    EXPECT_EQ(writer::EncodeDeltaFLI(p, p, 8, 4), (writer::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(writer::EncodeDeltaFLC(p, p, 8, 4), (writer::Bytes{0, 0}));
}

TEST(Encoders, PaletteOfAllEntriesCountsZero) {
    const std::vector<writer::RGB> full(256, writer::RGB{1, 2, 3});
    const writer::Bytes payload = writer::EncodeColor256(full);
    // Two bytes of packet count, one to skip, one for the colour count, then 256 x 3 colour bytes.
    // 256 does not fit the count's byte, so 0 stands for it.
    ASSERT_EQ(payload.size(), 4u + 768u);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(payload[2], 0);
    EXPECT_EQ(payload[3], 0);
    TRGB palette[256]{};
    // Entry 255 is filled only if the decoder also takes the 0 as 256.
    ASSERT_TRUE(decode::Palette(payload.data(), payload.size(), palette, false));
    EXPECT_EQ(palette[255].blue, 3);
}

TEST(Writer, LaysOutHeaderRecordsAndOffsets) {
    writer::Flic flic;
    flic.magic = 0xAF12;
    flic.width = 4;
    flic.height = 2;
    flic.speed = 33;
    flic.prefix = {1, 2, 3};
    flic.frames = {{{{13, {}, {}}}, {}, {}, {9}}, {}};
    const writer::Bytes file = writer::Write(flic);
    // The first frame is a 16-byte header, a 6-byte chunk header without data and one trailing
    // byte, 23 in all; the second is a bare header. The file has 170 bytes.
    ASSERT_EQ(file.size(), 128u + 3 + (16 + 6 + 1) + 16);
    EXPECT_EQ(LoadU32(file.data()), file.size());
    EXPECT_EQ(LoadU16(file.data() + 4), 0xAF12);
    EXPECT_EQ(LoadU16(file.data() + 6), 1);  // the ring frame is not counted
    EXPECT_EQ(LoadU32(file.data() + 16), 33u);
    // Frames start after the 128-byte header and the 3-byte prefix, at 131; the second follows 23
    // bytes on, at 154.
    EXPECT_EQ(LoadU32(file.data() + 80), 131u);
    EXPECT_EQ(LoadU32(file.data() + 84), 131u + 23);
    EXPECT_EQ(LoadU32(file.data() + 131), 23u);
    EXPECT_EQ(LoadU16(file.data() + 135), 0xF1FA);
    EXPECT_EQ(LoadU32(file.data() + 147), 6u);

    flic.magic = 0xAF11;
    const writer::Bytes fli = writer::Write(flic);
    // With this magic both offset fields stay zero, though the frames are the same.
    EXPECT_EQ(LoadU32(fli.data() + 80), 0u);
    EXPECT_EQ(LoadU32(fli.data() + 84), 0u);
}

}  // namespace
}  // namespace zoetrel
