// What TFlicWriter chooses and refuses: the chunk each kind of change gets,
// the FLI header's speed and palette scaling, and the limits the player sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "Playback.h"
#include "platform/runtime/ByteCursor.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

// The width is a multiple of four on purpose: the rules tests allow FLI_COPY at no other, and the
// noise cases here expect it.
constexpr int kWidth = 64, kHeight = 40;

Picture Noise(unsigned seed) {
    std::mt19937 random(seed);
    Picture p(kWidth * kHeight);
    for (auto& v : p) v = static_cast<std::uint8_t>(random());
    return p;
}

// Eight rows to a band, with values from 1 (rows 0 to 7) to 5 (rows 32 to 39). No pixel is 0, so a
// change to an all-zero picture touches every one.
Picture Bands() {
    Picture p(kWidth * kHeight);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(1 + i / kWidth / 8);
    return p;
}

// Each entry holds its own index in all three channels, so no two colours are alike.
Palette Grey() {
    Palette palette;
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    return palette;
}

// Played holds all that the checks look at, so the file can go before they run. Record 0 is the
// first frame and the ring frame comes last.
Played WriteAndPlay(const std::vector<Frame>& frames, TFlicKind kind = TFlicKind::FLC) {
    const std::string path = TempPath("choice.flic");
    WriteFrames(path, {.kind = kind, .width = kWidth, .height = kHeight}, frames);
    Played played = PlayFile(path);
    std::filesystem::remove(path);
    return played;
}

struct ChoiceCase {
    const char* name;
    Picture before, after;
    // The whole list has to match, in order, so an extra chunk fails the case too.
    std::vector<int> flc, fli;  // chunk types of the second record
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

Picture FewChanged() {
    Picture p = Bands();
    // Pixel 100 is column 36 of row 1, the next one column 3 of row 20. Both get values that no
    // band uses, so exactly two pixels differ from Bands.
    p[100] = 77;
    p[kWidth * 20 + 3] = 78;
    return p;
}

class ChunkChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Both frames have the same palette, so the second record should hold its picture chunk and
// nothing else.
TEST_P(ChunkChoice, SecondFrameGetsTheClearlyBestChunk) {
    const ChoiceCase& c = GetParam();
    for (TFlicKind kind : {TFlicKind::FLC, TFlicKind::FLI}) {
        const Played played = WriteAndPlay({{c.before, Grey()}, {c.after, Grey()}}, kind);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.records[1].chunkTypes, kind == TFlicKind::FLC ? c.flc : c.fli) << (kind == TFlicKind::FLC ? "FLC" : "FLI");
        EXPECT_EQ(played.records[1].frame.picture, c.after);
    }
}

// Each case makes one chunk far smaller than the rest: noise has no runs and nothing in common
// with the frame before, while bands over noise change nearly every pixel but pack into long runs.
// An unchanged picture still gets a delta, not an empty record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkChoice,
    ::testing::Values(ChoiceCase{"unchanged", Bands(), Bands(), {DELTA_FLC}, {DELTA_FLI}},
                      ChoiceCase{"all_zero", Bands(), Picture(kWidth * kHeight, 0), {BLACK}, {BLACK}},
                      ChoiceCase{"noise", Bands(), Noise(1), {FLI_COPY}, {FLI_COPY}},
                      ChoiceCase{"few_pixels", Bands(), FewChanged(), {DELTA_FLC}, {DELTA_FLI}},
                      ChoiceCase{"new_bands_over_noise", Noise(2), Bands(), {BYTE_RUN}, {BYTE_RUN}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkChoice, FirstFrameNeverLeansOnTheFrameBuffer) {
    // On a buffer of zeros a delta of one pixel would be the smallest choice. A first frame can't
    // count on what the buffer holds, so a whole picture in runs is expected.
    Picture mostlyBlack(kWidth * kHeight, 0);
    mostlyBlack[5] = 3;
    EXPECT_EQ(WriteAndPlay({{Noise(3), Grey()}}).records[0].chunkTypes, (std::vector<int>{COLOR_256, FLI_COPY}));
    EXPECT_EQ(WriteAndPlay({{Bands(), Grey()}}).records[0].chunkTypes, (std::vector<int>{COLOR_256, BYTE_RUN}));
    EXPECT_EQ(WriteAndPlay({{mostlyBlack, Grey()}}).records[0].chunkTypes, (std::vector<int>{COLOR_256, BYTE_RUN}));
}

// After the first frame, which holds all 256 colours (other readers start
// from a palette of their own), only the changed entries, with a picture
// chunk of no change beside them.
TEST(PaletteChunks, CarryOnlyTheChangedEntries) {
    // Entries 10 and 11 are neighbours and can share a packet; 200 is too far off and needs its
    // own.
    Palette changed = Grey();
    changed[10] = {1, 2, 3};
    changed[11] = {4, 5, 6};
    changed[200] = {7, 8, 9};
    const std::string path = TempPath("palette.flc");
    // The picture never changes, so any chunk beyond the one of no change comes from the palette:
    // new colours in record 1, none in record 2, and back to grey in the ring frame.
    WriteFrames(path, {.width = kWidth, .height = kHeight}, {{Bands(), Grey()}, {Bands(), changed}, {Bands(), changed}});
    const Played played = PlayFile(path);
    EXPECT_EQ(played.records[1].chunkTypes, (std::vector<int>{COLOR_256, DELTA_FLC}));
    EXPECT_EQ(played.records[1].frame.palette, changed);
    EXPECT_EQ(played.records[2].chunkTypes, (std::vector<int>{DELTA_FLC}));
    EXPECT_EQ(played.records[3].chunkTypes, (std::vector<int>{COLOR_256, DELTA_FLC})) << "ring frame";
    const std::vector<std::uint8_t> file = ReadFileBytes(path);
    // Record 0's palette chunk: one packet of all 256 entries.
    EXPECT_EQ(zp::LoadU32(file.data() + 128 + 16), 6u + 2 + 2 + 3 * 256);
    // Record 1: frame header, chunk header, packet count, two packets of 2 and
    // 1 entries, a pad byte; then the 10-byte chunk of no change.
    const std::size_t record1 = zp::LoadU32(file.data() + 84);
    // The palette chunk comes to 21 bytes and a pad makes it 22, so the record is 16 + 22 + 10 =
    // 48 bytes.
    EXPECT_EQ(zp::LoadU32(file.data() + record1), 16u + (6 + 2 + (2 + 6) + (2 + 3) + 1) + 10);
    std::filesystem::remove(path);
}

TEST(FliFiles, StoreSpeedInSeventiethsAndSixBitColours) {
    Palette palette{};
    // Values on both sides of a rounding step: 255 is held at 63 and shown as 252, 2 goes up to 4
    // and 1 down to 0. Below, 130 goes up to 132, 129 down to 128 and 3 up to 4.
    palette[1] = {255, 2, 1};
    palette[2] = {130, 129, 3};
    const std::string path = TempPath("speed.fli");
    // 100 ms is exactly 7 ticks of 1/70 second, so the speed comes back from the file without a
    // rounding loss.
    WriteFrames(path, {.kind = TFlicKind::FLI, .width = 320, .height = 200, .speed = 100}, {{Picture(320 * 200, 1), palette}});
    const std::vector<std::uint8_t> file = ReadFileBytes(path);
    EXPECT_EQ(zp::LoadU16(file.data() + 4), FLI_MAGIC);
    EXPECT_EQ(zp::LoadU32(file.data() + 16), 7u);
    // Where an FLC header has the offset of its first frame, an FLI header holds 0.
    EXPECT_EQ(zp::LoadU32(file.data() + 80), 0u);
    const Played played = PlayFile(path);
    EXPECT_EQ(played.header.speed, 100);
    EXPECT_EQ(played.records[0].chunkTypes.front(), COLOR_64);
    EXPECT_EQ(played.records[0].frame.palette[1], (TRGB{252, 4, 0}));
    EXPECT_EQ(played.records[0].frame.palette[2], (TRGB{132, 128, 4}));
    std::filesystem::remove(path);
}

// 5 ms is 0.35 ticks: stored as 0 it would read back as "as fast as possible".
TEST(FliFiles, KeepASpeedAboveZeroAtOneTickAtLeast) {
    // Milliseconds and the ticks expected for them, at speed * 70 / 1000 to the nearest: 21 ms is
    // 1.47 and gives 1, 22 ms is 1.54 and gives 2. 1, 5 and 7 ms would all round to 0 and are
    // raised to 1; only a speed of 0 stays 0.
    const std::pair<std::int32_t, std::uint32_t> speeds[] = {{0, 0}, {1, 1}, {5, 1}, {7, 1}, {21, 1}, {22, 2}, {1000, 70}};
    const std::string path = TempPath("ticks.fli");
    for (auto [speed, ticks] : speeds) {
        WriteFrames(path, {.kind = TFlicKind::FLI, .width = 4, .height = 4, .speed = speed}, {{Picture(16, 1), Grey()}});
        EXPECT_EQ(zp::LoadU32(ReadFileBytes(path).data() + 16), ticks) << speed << " ms";
    }
    std::filesystem::remove(path);
}

TEST(FlcFiles, HeaderCountsFramesAndPointsAtTheFirstTwo) {
    const std::string path = TempPath("header.flc");
    WriteFrames(path, {.width = kWidth, .height = kHeight, .speed = 33}, {{Bands(), Grey()}, {Noise(4), Grey()}});
    const std::vector<std::uint8_t> file = ReadFileBytes(path);
    EXPECT_EQ(zp::LoadU32(file.data()), file.size());
    EXPECT_EQ(zp::LoadU16(file.data() + 4), FLC_MAGIC);
    // The frames given to the writer; the ring frame after them isn't counted.
    EXPECT_EQ(zp::LoadU16(file.data() + 6), 2);
    EXPECT_EQ(zp::LoadU16(file.data() + 12), 8);
    // Stored in milliseconds as given, where an FLI file would hold ticks.
    EXPECT_EQ(zp::LoadU32(file.data() + 16), 33u);
    EXPECT_EQ(zp::LoadU32(file.data() + 80), 128u);
    const std::size_t second = zp::LoadU32(file.data() + 84);
    // The second frame starts where the first record ends: the 128-byte header plus the size
    // stored at the start of that record.
    EXPECT_EQ(second, 128u + zp::LoadU32(file.data() + 128));
    EXPECT_EQ(zp::LoadU16(file.data() + second + 4), 0xF1FA);
    std::filesystem::remove(path);
}

TEST(FlcFiles, WithoutTheRingFrameEndAfterTheLastFrame) {
    const std::string path = TempPath("noring.flc");
    WriteFrames(path, {.width = kWidth, .height = kHeight, .ringFrame = false}, {{Bands(), Grey()}, {Noise(5), Grey()}});
    // The player has to notice the missing ring frame by itself: the file ends after two records,
    // where the default would give three.
    const Played played = PlayFile(path);
    EXPECT_FALSE(played.ring);
    EXPECT_EQ(played.records.size(), 2u);
    std::filesystem::remove(path);
}

// Each picture shown for its own delay, as repeated frames at the file's speed.
TEST(FrameDelays, RepeatAPictureForAsManyFramesAsItsDelayLasts) {
    const std::int32_t delays[] = {100, 50, 150, 20};
    const std::string path = TempPath("delays.flc");
    {
        TFlicWriter writer(path, {.width = kWidth, .height = kHeight, .speed = 50});
        const Picture pictures[] = {Bands(), Noise(7), FewChanged(), Noise(8)};
        // At 50 ms a frame the delays of 100, 50, 150 and 20 ms become 2, 1, 3 and 1 frames.
        for (int i = 0; i < 4; ++i) writer.AddFrame(pictures[i], Grey(), delays[i]);
        // Asked before Finish and compared with the pictures' own repeats only, 7 in all.
        EXPECT_EQ(writer.FramesWritten(), 2 + 1 + 3 + 1) << "a delay below the speed still shows once";
        writer.Finish();
    }
    const Played played = PlayFile(path);
    ASSERT_EQ(played.header.frames, 7);
    const Picture shown[] = {Bands(), Bands(), Noise(7), FewChanged(), FewChanged(), FewChanged(), Noise(8)};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(played.records[i].frame.picture, shown[i]) << "frame " << i;
    std::filesystem::remove(path);
}

// Where the common divisor makes too many frames, the most common delay.
TEST(FrameDelays, CommonSpeedFallsBackToTheMostCommonDelay) {
    EXPECT_EQ(CommonSpeed(std::vector<std::int32_t>{100, 50, 150}, 4000), 50);
    // The common divisor is 1 ms, which takes 1000 + 999 + 999 = 2998 frames and still fits into
    // 4000. With room for only 100, the next line gets 999, the delay that occurs twice.
    EXPECT_EQ(CommonSpeed(std::vector<std::int32_t>{1000, 999, 999}, 4000), 1);
    EXPECT_EQ(CommonSpeed(std::vector<std::int32_t>{1000, 999, 999}, 100), 999);
    // The 0 is taken as 40, the smallest delay above zero, and 40, 40 and 60 have 20 in common.
    EXPECT_EQ(CommonSpeed(std::vector<std::int32_t>{0, 40, 60}, 4000), 20) << "0 counts as the smallest";
    EXPECT_EQ(CommonSpeed(std::vector<std::int32_t>{}, 4000), 0);
}

struct RefusedCase {
    const char* name;
    TFlicWriterOptions options;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOptions : public ::testing::TestWithParam<RefusedCase> {};

// A file left over from an earlier run would spoil the last check, so the path is cleared first.
// The constructor itself has to throw, before any frame is added.
TEST_P(RefusedOptions, ThrowBeforeAnyFileIsMade) {
    const std::string path = TempPath("refused.flc");
    std::filesystem::remove(path);
    EXPECT_THROW(TFlicWriter(path, GetParam().options), EFlicWriteError);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The limits are passed by as little as possible: 16385 is one past the longest side, and 16384 x
// 4097 keeps both sides within it but is one row more than 64 Mi pixels (16384 x 4096).
INSTANTIATE_TEST_SUITE_P(Cases, RefusedOptions,
                         ::testing::Values(RefusedCase{"width_0", {.width = 0, .height = 10}},
                                           RefusedCase{"height_0", {.width = 10, .height = 0}},
                                           RefusedCase{"side_past_16384", {.width = 16385, .height = 1}},
                                           RefusedCase{"more_than_64_mi_pixels", {.width = 16384, .height = 4097}},
                                           RefusedCase{"negative_speed", {.width = 8, .height = 8, .speed = -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriterLimits, NoFramesLeavesNoFile) {
    const std::string path = TempPath("empty.flc");
    TFlicWriter writer(path, {.width = 4, .height = 4});
    // The error comes from Finish, as only then is it known that no frame will follow.
    EXPECT_THROW(writer.Finish(), EFlicWriteError);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Until Finish the frames go to a file of the writer's own beside the path.
TEST(WriterLimits, AnUnfinishedWriterLeavesNoFile) {
    const std::string path = TempPath("unfinished.flc");
    {
        // The inner block ends the writer's life without Finish, so the check after it sees what
        // the destructor leaves behind.
        TFlicWriter writer(path, {.width = 4, .height = 4});
        const Picture p(16, 1);
        writer.AddFrame(p, Grey());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WriterLimits, TakesAtMost4000FramesAndThePlayerOpensThemAll) {
    const std::string path = TempPath("long.flc");
    TFlicWriter writer(path, {.width = 2, .height = 1});
    for (int i = 0; i < 4000; ++i) {
        // The frame number is spread over the two pixels, low byte first, so every frame is
        // different and a lost or swapped one would show. Frame 3999 is 159 and 15, as 15 * 256 +
        // 159 = 3999.
        const Picture p = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        writer.AddFrame(p, Grey());
    }
    const Picture p(2, 0);
    // The refused frame must not harm the writer: Finish still has to produce a file of the 4000
    // frames before it.
    EXPECT_THROW(writer.AddFrame(p, Grey()), EFlicWriteError);
    writer.Finish();
    const Played played = PlayFile(path);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.header.frames, 4000);
    EXPECT_EQ(played.records[3999].frame.picture, (Picture{3999 & 0xFF, 3999 >> 8}));
    // Record 4000 is the ring frame, which comes on top of the limit and shows frame 0 again.
    EXPECT_EQ(played.records[4000].frame.picture, (Picture{0, 0}));
    std::filesystem::remove(path);
}

TEST(WriterLimits, AnUnwritablePathIsAClearError) {
    try {
        TFlicWriter writer(TempPath("missing_dir/out.flc"), {.width = 4, .height = 4});
        // Reached only if the constructor accepts a path in a directory that doesn't exist.
        FAIL() << "no error";
    } catch (const EFlicWriteError& e) {
        // Callers can rely on these words in the message, so a change to the text has to keep them
        // or change this test.
        EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zoetrel::testing
