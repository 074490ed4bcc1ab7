// Animations written by TFlicWriter and played back by the component show
// exactly the pictures and palettes they were made from, and their ring frame
// brings back the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "Playback.h"
#include "support/Animation.h"

namespace zoetrel::testing {
namespace {

struct Size {
    int width, height;
};

using Sequence = std::function<std::vector<Frame>(Size)>;

// The name becomes part of the GoogleTest case name through CaseName, so it has to stay unique in
// kSequences and use only letters, digits and underscores.
struct SequenceCase {
    const char* name;
    Sequence make;
};

// The generator comes by reference, so a second call carries on and gives other colours. Braces
// evaluate their items left to right, which fixes the order of the three draws: one seed gives the
// same palette on every compiler.
Palette RandomPalette(std::mt19937& random) {
    Palette palette;
    for (TRGB& c : palette)
        c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    return palette;
}

// The width is widened before the multiplication, so the product is worked out in size_t and not
// in int.
Picture Blank(Size s, std::uint8_t value = 0) { return Picture(static_cast<std::size_t>(s.width) * s.height, value); }

// Every pixel is drawn anew for each of the four frames while the palette stays, so there is next
// to nothing to gain from runs or from the frame before.
std::vector<Frame> Noise(Size s) {
    std::mt19937 random(1);
    const Palette palette = RandomPalette(random);
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i) {
        Picture p = Blank(s);
        for (auto& v : p) v = static_cast<std::uint8_t>(random());
        frames.push_back({p, palette});
    }
    return frames;
}

// A gradient background with a few small squares moving over it.
std::vector<Frame> MovingShapes(Size s) {
    std::mt19937 random(2);
    const Palette palette = RandomPalette(random);
    std::vector<Frame> frames;
    for (int t = 0; t < 7; ++t) {
        Picture p = Blank(s);
        // Every three rows the value goes up by one and starts over after 40 steps: rows 0 to 2
        // hold 16, row 3 holds 17, row 120 would hold 16 again. That keeps the background at 16 to
        // 55, clear of the shapes' 200 to 203.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) p[static_cast<std::size_t>(y) * s.width + x] = static_cast<std::uint8_t>(16 + y / 3 % 40);
        for (int shape = 0; shape < 3; ++shape) {
            // The remainders keep the top left corner inside the picture even at 1x1, and the
            // std::min bounds below cut off what would hang over the right or bottom edge. Shape 1
            // at t = 2 in 97x13 starts at left (37 + 4) % 97 = 41, top (11 + 2) % 13 = 0.
            const int left = (shape * 37 + t * (shape + 1)) % s.width, top = (shape * 11 + t) % s.height;
            for (int y = top; y < std::min(s.height, top + 5); ++y)
                for (int x = left; x < std::min(s.width, left + 6); ++x)
                    p[static_cast<std::size_t>(y) * s.width + x] = static_cast<std::uint8_t>(200 + shape + (x + y) % 2);
        }
        frames.push_back({p, palette});
    }
    return frames;
}

std::vector<Frame> PaletteEveryFrame(Size s) {
    std::mt19937 random(3);
    Picture p = Blank(s);
    // 7 shares no factor with 256, so a picture of 256 pixels or more uses every palette index and
    // a wrong colour anywhere shows.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<Frame> frames;
    // Only the palette differs from frame to frame; the picture is the same five times.
    for (int i = 0; i < 5; ++i) frames.push_back({p, RandomPalette(random)});
    return frames;
}

// Unchanged frames, then black, then a few pixels, then unchanged again.
std::vector<Frame> Still(Size s) {
    std::mt19937 random(4);
    const Palette palette = RandomPalette(random);
    Picture p = Blank(s, 5);
    Picture dotted = Blank(s);
    dotted[dotted.size() / 2] = 9;
    // In a 1x1 picture this is the same pixel as the one above, and the 3 stays.
    dotted.back() = 3;
    return {{p, palette}, {p, palette}, {Blank(s), palette}, {dotted, palette}, {dotted, palette}};
}

// Lone changed pixels further apart than one skip can reach.
std::vector<Frame> FarApart(Size s) {
    std::mt19937 random(6);
    const Palette palette = RandomPalette(random);
    std::vector<Frame> frames = {{Blank(s, 1), palette}};
    for (int t = 0; t < 4; ++t) {
        // Each frame starts from the one before, so rows of the other parity stay as they were and
        // have to be skipped.
        Picture p = frames.back().picture;
        // Even t touches the even rows, odd t the odd ones; with a height of 1 an odd t repeats
        // the frame. Columns past the width drop out: 321 leaves 0, 300, 301 and 320, while 1001
        // keeps all six.
        for (int y = t % 2; y < s.height; y += 2)
            for (int x : {0, 300, 301, 599, 600 + t, s.width - 1})
                if (x < s.width) p[static_cast<std::size_t>(y) * s.width + x] = static_cast<std::uint8_t>(random());
        frames.push_back({p, palette});
    }
    return frames;
}

std::vector<Frame> SingleFrame(Size s) {
    std::mt19937 random(5);
    Picture p = Blank(s);
    // The first draw decides and a second gives the value, so about two pixels in three are 0,
    // with short runs between the odd values.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(random() % 3 ? 0 : random());
    return {{p, RandomPalette(random)}};
}

const SequenceCase kSequences[] = {
    {"noise", Noise}, {"moving_shapes", MovingShapes}, {"palette_every_frame", PaletteEveryFrame},
    {"still", Still}, {"far_apart", FarApart}, {"single_frame", SingleFrame},
};
// Among these widths only 320 is a multiple of four, and only 1001 is wide enough for every column
// FarApart changes. The one-pixel sizes try the edges of each generator and encoder.
const Size kSizes[] = {{1, 7}, {97, 13}, {320, 24}, {321, 9}, {1, 1}, {1001, 4}};

// What the player shows of a palette written into an FLI file: 6 bits, rounded.
Palette AsFli(Palette palette) {
    // Adding 2 before the division rounds to the nearest step of 4: 1 gives 0, 2 gives 4. 254 and
    // 255 would come to 64, which six bits can't hold, so the minimum keeps them at 63, shown as
    // 252.
    auto six = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(63, (v + 2) / 4) * 4); };
    for (TRGB& c : palette) c = {six(c.red), six(c.green), six(c.blue)};
    return palette;
}

using Case = std::tuple<SequenceCase, Size, TFlicKind>;

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Writes one sequence in one size and kind, plays the file and compares each record with the frame
// it came from. The checks on opening and on counts are ASSERTs because the loop below indexes the
// records by frame number.
TEST_P(RoundTrip, ShowsEveryFrameAndLoopsBackToTheFirst) {
    const auto& [sequence, size, kind] = GetParam();
    const std::vector<Frame> frames = sequence.make(size);
    const std::string path = TempPath("roundtrip.flic");
    WriteFrames(path, {.kind = kind, .width = size.width, .height = size.height, .speed = 40}, frames);

    const Played played = PlayFile(path);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.header.type, kind == TFlicKind::FLI ? FLI_MAGIC : FLC_MAGIC);
    ASSERT_EQ(played.header.frames, frames.size());
    ASSERT_TRUE(played.ring);
    // The ring frame is a record of its own after the last frame, though the header's count leaves
    // it out.
    ASSERT_EQ(played.records.size(), frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(played.records[i].frame.picture, frames[i].picture) << "frame " << i;
        EXPECT_EQ(played.records[i].frame.palette, kind == TFlicKind::FLI ? AsFli(frames[i].palette) : frames[i].palette)
            << "frame " << i;
    }
    // Compared with the first record as played, not with the source frame, so the rounded FLI
    // colours need no conversion here.
    EXPECT_EQ(played.records.back().frame.picture, played.records.front().frame.picture) << "ring frame";
    EXPECT_EQ(played.records.back().frame.palette, played.records.front().frame.palette) << "ring frame";
    std::filesystem::remove(path);
}

// Gives names such as noise_97x13_flc; two cases with the same name would be rejected by
// GoogleTest.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const auto& [sequence, size, kind] = info.param;
    return std::string(sequence.name) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height) +
           (kind == TFlicKind::FLI ? "_fli" : "_flc");
}

// Combine takes every pairing: 6 sequences, 6 sizes and 2 kinds make 72 tests.
INSTANTIATE_TEST_SUITE_P(Sequences, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kSequences), ::testing::ValuesIn(kSizes),
                                            ::testing::Values(TFlicKind::FLI, TFlicKind::FLC)),
                         CaseName);

// The animation other tests take as a well-formed file: it moves, changes its
// colours, holds the kind's palette, picture and delta chunks (the byte delta
// in FLC too, being smaller there), and comes back to its start.
TEST(MovingAnimation, MovesChangesColoursAndItsRingFrameReturnsToTheStart) {
    const struct {
        TFlicKind kind;
        std::set<int> chunkTypes;
    } kinds[] = {{TFlicKind::FLC, {COLOR_256, DELTA_FLI, BYTE_RUN}}, {TFlicKind::FLI, {COLOR_64, DELTA_FLI, BYTE_RUN}}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind == TFlicKind::FLI ? "FLI" : "FLC");
        const std::string path = TempPath("sample.flic");
        WriteMovingAnimation(path, 64, 40, 8, k.kind);
        const Played played = PlayFile(path);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.header.frames, 8);
        ASSERT_EQ(played.records.size(), 9u);
        EXPECT_NE(played.records[1].frame.picture, played.records[0].frame.picture);
        EXPECT_NE(played.records[4].frame.palette, played.records[0].frame.palette);
        EXPECT_EQ(played.records[8].frame.picture, played.records[0].frame.picture);
        EXPECT_EQ(played.records[8].frame.palette, played.records[0].frame.palette);
        std::set<int> types;
        for (const Shown& record : played.records) types.insert(record.chunkTypes.begin(), record.chunkTypes.end());
        // The types of all nine records are gathered into one set, so their order and number don't
        // matter, but a chunk type too many fails just as a missing one does.
        EXPECT_EQ(types, k.chunkTypes);
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace zoetrel::testing
