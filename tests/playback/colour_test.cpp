// Files whose pixels are colours (15, 16 and 24 bits) played by the
// component: every frame on the form equals the reader's picture, adjusted
// as palette entries are; the system palette is left alone; the run, its
// events and counts are those of an 8-bit file of as many frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "playback/ColourFile.h"
#include "playback/Rig.h"
#include "platform/Probes.h"
#include "platform/graphics/Gdi.h"

namespace zoetrel::testing {
namespace {

// The tests write small animations to temporary files, play them in a TRig and compare what
// reached the form's surface with a second source: the reader's own RGBA pictures, or another run
// that should look or count the same. The onFrame hook runs on the playback thread and sends its
// pixel reads through Synchronize, so the test's own thread has to keep pumping, which
// WaitForStops and PumpUntil do. Contrast and brightness are tracked beside the player, because
// the expected pixels are worked out from them and not read back from it.
constexpr int kWidth = 19, kHeight = 5;  // 19: a block of sixteen pixels and three more
constexpr int kAnimationFrames = 7;  // ColourAnimation's, the ring frame not counted

// The defaults change nothing, so {} stands for the picture just as the reader gave it.
struct TAdjustment {
    double contrast = 1.0;
    int brightness = 0;
};

// A channel adjusted: times the contrast, rounded to nearest (halves to even), plus the brightness, held to 0..255.
std::uint8_t Adjusted(std::uint8_t channel, const TAdjustment& a) {
    // The brightness is added after the rounding, which matters for halves: 3 at contrast 1.5 is
    // 4.5 and rounds to 4, so brightness 3 makes it 7; adding first would give 7.5 and then 8.
    const double value = std::nearbyint(channel * a.contrast) + a.brightness;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Control pixels that differ from the RGBA picture adjusted and stretched nearest-neighbour.
int WrongPixels(const TRig& rig, const std::vector<std::uint8_t>& rgba, const TAdjustment& adjustment) {
    const TZoetrel& player = *rig.player;
    const zp::TSurface& surface = *rig.form.Surface();
    const int w = player.Width(), h = player.Height();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Evaluated left to right: the row is cut to a whole number before it is multiplied by
            // kWidth. In a 29 by 11 control the last pixel (28, 10) takes row 50 / 11 = 4 and
            // column 532 / 29 = 18, so its source is (4 * 19 + 18) * 4 = 376, the last of the 380
            // bytes' pixels.
            const std::size_t source = static_cast<std::size_t>(y * kHeight / h * kWidth + x * kWidth / w) * 4;
            const std::uint32_t expected = std::uint32_t{Adjusted(rgba[source], adjustment)} << 16 |
                                           std::uint32_t{Adjusted(rgba[source + 1], adjustment)} << 8 |
                                           Adjusted(rgba[source + 2], adjustment);
            // Surface pixels are 0xRRGGBB in form coordinates, hence the control's offset; the
            // picture's alpha byte takes no part.
            if (surface.Pixel(player.Left() + x, player.Top() + y) != expected) ++wrong;
        }
    return wrong;
}

// The layout's name goes into the file name, so callers need only tell their own modes and sizes
// apart.
std::string ColourFile(const TColourLayout& layout, const std::string& name) {
    return TempFile(std::string(layout.name) + "_" + name, writer::Write(EveryChunkAnimation(layout, kWidth, kHeight)));
}

struct TColourCase {
    TColourLayout layout;
    bool stretched;
    TPlayMode mode;
};
// gtest finds this by argument-dependent lookup and prints it for a failing case in place of the
// raw bytes of the struct.
void PrintTo(const TColourCase& c, std::ostream* os) { *os << c.layout.name << " " << c.mode.name; }

std::vector<TColourCase> ColourCases() {
    // The same three modes as PlayModes(), which returns a gtest generator that the loops below
    // cannot walk.
    const TPlayMode modes[] = {{"memory", plRAM, false}, {"disk", plDisk, false}, {"diskReadBig", plDisk, true}};
    std::vector<TColourCase> cases;
    for (const TColourLayout& layout : kColourLayouts)
        for (bool stretched : {false, true})
            for (const TPlayMode& mode : modes) cases.push_back({layout, stretched, mode});
    return cases;
}

// gtest wants names that are unique and made of letters, digits and underscores; layout, size and
// mode together tell every case apart.
std::string ColourCaseName(const ::testing::TestParamInfo<TColourCase>& info) {
    return std::string(info.param.layout.name) + (info.param.stretched ? "_stretched_" : "_copied_") + info.param.mode.name;
}

class ColourPlaybackTest : public ::testing::TestWithParam<TColourCase> {};

// Around the loop, with the contrast and the brightness changed between
// frames: a frame that changes one line still shows every line adjusted anew.
TEST_P(ColourPlaybackTest, EveryFrameOnTheFormEqualsTheReadersPictureAdjusted) {
    const TColourCase& c = GetParam();
    const std::string path = ColourFile(c.layout, std::string(c.mode.name) + (c.stretched ? "_s.flc" : "_c.flc"));
    // The file has seven frames and a ring frame, so eleven pictures run over the loop's seam and
    // on into the second round.
    const int shown = kAnimationFrames + 4;
    const std::vector<std::vector<std::uint8_t>> pictures = ReaderPictures(path, shown);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(shown));
    TRig rig(60, 40);
    rig.player->AutoSize(false);
    // Both sizes fit the 60 by 40 form: the larger control ends at column 32 and row 13. The
    // offset of 3 and 2 shows up a blit that ignores the control's position.
    rig.player->SetBounds(3, 2, c.stretched ? 29 : kWidth, c.stretched ? 11 : kHeight);
    rig.player->ReadBig(c.mode.readBig);
    rig.Load(path, c.mode.from);
    ASSERT_EQ(rig.Info().State, stStop) << rig.Messages().front();
    rig.player->LoopPlayback(true);
    TAdjustment now;
    std::vector<int> wrong;
    // Frames are numbered from 1, so frame `seen` is checked against pictures[seen - 1]. The check
    // comes before the setters, so a new adjustment counts from the next frame on.
    rig.onFrame = [&](int seen) {
        zp::TThread::Synchronize([&] {
            wrong.push_back(WrongPixels(rig, pictures[seen - 1], now));
            // Every other frame keeps the adjustment, so only its changed rows are converted.
            constexpr double kContrasts[] = {1.5, 1.0, 0.75, 1.0};
            // Contrast becomes 1.5 after frame 1, 1.0 after frame 5 and 0.75 after frame 9;
            // brightness becomes 40 after frame 3 and 0 after frame 7. Frame 6, a delta of one
            // pixel, therefore follows a change and needs every row converted, while frame 3, a
            // delta of one line, keeps frame 2's adjustment.
            if (seen % 4 == 1) rig.player->Contrast(now.contrast = kContrasts[seen / 4 % 4]);
            if (seen % 4 == 3) rig.player->Brightness(static_cast<std::uint8_t>(now.brightness = now.brightness ? 0 : 40));
        });
        // Playback loops, so this ends the run; one more frame would index past the end of
        // pictures.
        if (seen == shown) rig.player->Stop();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    // Eleven zeros are expected, so a missing frame fails as well as a wrong pixel, and the place
    // of a nonzero count names the frame.
    EXPECT_EQ(wrong, std::vector<int>(static_cast<std::size_t>(shown), 0));
    EXPECT_TRUE(rig.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColourPlaybackTest, ::testing::ValuesIn(ColourCases()), ColourCaseName);

// A repaint of a paused run brings the held picture back, in the adjustment set meanwhile.
TEST(ColourPauseTest, ARepaintWhilePausedShowsTheHeldPictureAdjustedAnew) {
    for (const TColourLayout& layout : kColourLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = ColourFile(layout, "paused.flc");
        const std::vector<std::vector<std::uint8_t>> pictures = ReaderPictures(path, 3);
        TRig rig;
        rig.Load(path);
        rig.onFrame = [&](int seen) {
            if (seen == 3) rig.player->Pause();
        };
        rig.player->Play();
        // The rig counts a frame before it calls onFrame, so a count of 3 does not yet mean that
        // Pause was called; both are awaited.
        ASSERT_TRUE(PumpUntil([&] { return rig.frames == 3 && rig.player->Paused(); }));
        rig.player->Contrast(0.5);
        rig.player->Brightness(3);
        rig.form.Repaint();
        // The unadjusted picture has to be gone first, so that the match awaited next can come
        // only from a new drawing.
        EXPECT_NE(WrongPixels(rig, pictures[2], {}), 0) << "the repaint did not cover the picture";
        // Here 255 becomes 127.5, rounded to 128, plus 3: 131. The count checked next shows that a
        // repaint is not reported as a frame.
        EXPECT_TRUE(PumpUntil([&] { return WrongPixels(rig, pictures[2], {0.5, 3}) == 0; }));
        EXPECT_EQ(rig.frames, 3);
        rig.player->Stop();
        ASSERT_TRUE(rig.WaitForStops());
    }
}

// One picture of 256 colours, as 24-bit pixels and as an 8-bit file whose palette holds them.
constexpr int kSide = 16;
// The casts wrap modulo 256, and as 37 and 5 are odd, each channel takes each of the 256 values
// once. For k = 100 green is 3700 - 14 * 256 = 116 and blue is 255 - 500 + 256 = 11.
std::vector<TRGB> TestColours() {
    std::vector<TRGB> colours;
    for (int k = 0; k < 256; ++k)
        colours.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 37), static_cast<std::uint8_t>(255 - k * 5)});
    return colours;
}

std::string TrueColourPicture() {
    writer::Flic flic;
    flic.depth = 24;
    flic.width = flic.height = kSide;
    writer::Bytes pixels;
    // A 24-bit pixel is stored blue first.
    for (const TRGB& c : TestColours()) Append(pixels, {c.blue, c.green, c.red});
    flic.frames.push_back({{{DTA_COPY, pixels, {}}}, {}, {}, {}});
    // The only record is a picture and not a ring frame, so the count is set by hand, as
    // NumberedFlic does without a ring.
    flic.framesField = 1;
    return TempFile("true_colour.flc", writer::Write(flic));
}

// Pixel k has index k and palette entry k has colour k, so this shows the same 16 by 16 picture as
// TrueColourPicture.
std::string PalettePicture() {
    writer::Flic flic;
    flic.width = flic.height = kSide;
    std::vector<writer::RGB> palette;
    for (const TRGB& c : TestColours()) palette.push_back({c.red, c.green, c.blue});
    writer::Bytes indices;
    for (int k = 0; k < 256; ++k) indices.push_back(static_cast<std::uint8_t>(k));
    flic.frames.push_back({{{COLOR_256, writer::EncodeColor256(palette), {}}, {FLI_COPY, indices, {}}}, {}, {}, {}});
    flic.framesField = 1;
    return TempFile("palette_colour.flc", writer::Write(flic));
}

struct TShown {
    std::vector<std::uint32_t> pixels;
    unsigned systemPaletteUse = 0;  // while the frame was on screen
};

TShown PlayOnce(const std::string& path, const TAdjustment& adjustment, bool extendPalette) {
    TRig rig;
    rig.Load(path);
    rig.player->Contrast(adjustment.contrast);
    rig.player->Brightness(static_cast<std::uint8_t>(adjustment.brightness));
    rig.player->Extend256Palette(extendPalette);
    TShown shown;
    // Pixels are appended at each frame, so a run that showed its single frame twice would return
    // 512 of them and fail the size check.
    rig.onFrame = [&](int) {
        zp::TThread::Synchronize([&] {
            shown.systemPaletteUse = zp::GetSystemPaletteUse(rig.form.Canvas()->Handle());
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    shown.pixels.push_back(rig.form.Surface()->Pixel(rig.player->Left() + x, rig.player->Top() + y));
        });
    };
    rig.player->Play();
    EXPECT_TRUE(rig.WaitForStops());
    return shown;
}

struct TAdjustCase {
    const char* name;
    TAdjustment adjustment;
};

// The same arithmetic for a pixel's channels as for a palette entry's,
// halves, overflow and all.
TEST(ColourAdjustmentTest, PixelsShowAsPaletteEntriesOfTheSameColours) {
    // The two runs are compared with each other and not with Adjusted, so even a contrast that is
    // not a number needs no expected value: both files only have to treat it alike.
    for (const TAdjustCase& c : {TAdjustCase{"none", {}}, TAdjustCase{"halves", {1.5, 0}}, TAdjustCase{"darker", {0.3, 7}},
                                 TAdjustCase{"overflow", {2.5, 200}}, TAdjustCase{"notANumber", {std::nan(""), 30}}}) {
        const TShown colours = PlayOnce(TrueColourPicture(), c.adjustment, false);
        const TShown palette = PlayOnce(PalettePicture(), c.adjustment, false);
        // Without this, two runs that showed nothing would compare equal.
        ASSERT_EQ(colours.pixels.size(), static_cast<std::size_t>(kSide * kSide)) << c.name;
        EXPECT_EQ(colours.pixels, palette.pixels) << c.name;
    }
}

TEST(ColourAdjustmentTest, ExtendingThePaletteChangesNothingForColours) {
    const TShown plain = PlayOnce(TrueColourPicture(), {1.5, 9}, false);
    const TShown extended = PlayOnce(TrueColourPicture(), {1.5, 9}, true);
    EXPECT_EQ(extended.systemPaletteUse, zp::SYSPAL_STATIC);
    EXPECT_EQ(extended.pixels, plain.pixels);
    // The counterpart: the option does take the system palette for an 8-bit file, so the static
    // result above is not due to a setting without effect.
    EXPECT_EQ(PlayOnce(PalettePicture(), {}, true).systemPaletteUse, zp::SYSPAL_NOSTATIC) << "an 8-bit file's run takes it";
}

struct TRunRecord {
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> counts;  // current frame and frames played, at each frame
    TFlicInfo before{};
};

TRunRecord RecordRun(const std::string& path, const TPlayMode& mode, bool loop) {
    TRig rig;
    rig.player->ReadBig(mode.readBig);
    rig.Load(path, mode.from);
    rig.player->LoopPlayback(loop);
    TRunRecord run;
    run.before = rig.Info();
    rig.onFrame = [&](int seen) {
        // This is frame 17, two rounds of seven and three more. A run that does not loop ends
        // before it and stops by itself.
        if (seen == 2 * kAnimationFrames + 3) rig.player->Stop();
    };
    rig.player->Play();
    EXPECT_TRUE(rig.WaitForStops());
    run.events = rig.Events();
    for (const TFlicInfo& info : rig.Infos()) run.counts.emplace_back(info.CurrentFrame, info.FramesPlayed);
    return run;
}

class ColourRunTest : public PlayModeTest {};

TEST_P(ColourRunTest, EventsAndCountsAreThoseOfAnEightBitFileOfAsManyFrames) {
    const std::string eightBit = NumberedFile(std::string(GetParam().name) + "_same_frames.flc", kAnimationFrames);
    for (const TColourLayout& layout : kColourLayouts)
        for (bool loop : {false, true}) {
            const TRunRecord colours = RecordRun(ColourFile(layout, std::string(GetParam().name) + "_events.flc"), GetParam(), loop);
            const TRunRecord indexed = RecordRun(eightBit, GetParam(), loop);
            EXPECT_EQ(colours.events, indexed.events) << layout.name << " loop " << loop;
            EXPECT_EQ(colours.counts, indexed.counts) << layout.name << " loop " << loop;
            // The ring frame is not counted: eight records are written and seven reported.
            EXPECT_EQ(colours.before.Frames, kAnimationFrames);
            EXPECT_EQ(colours.before.Width, kWidth);
            EXPECT_EQ(colours.before.Format, frNEW) << layout.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, ColourRunTest, PlayModes(), PlayModeName);

// While a colour file plays: the adjustment set from the user-interface
// thread at every frame, then Open of an 8-bit file, then Destroy from
// another thread; each must end the run cleanly (ThreadSanitizer watches).
TEST(ColourLifecycleTest, SettersOpenAndDestroyDuringAColourRun) {
    TRig rig;
    // Taken with the rig's first player already made. The last step puts a fresh player in its
    // place, so the totals can be compared at the end.
    const zp::TGdiCounts objects = zp::LiveGdiObjects();
    rig.Load(ColourFile(kColourLayouts[2], "lifecycle.flc"));
    rig.player->LoopPlayback(true);
    rig.player->Play();
    for (int k = 0; k < 20; ++k) {
        rig.player->Contrast(1.0 + k % 3 * 0.25);
        rig.player->Brightness(static_cast<std::uint8_t>(k * 11));
        // Waiting for more than k frames spreads the twenty changes over a run of at least twenty
        // frames.
        ASSERT_TRUE(PumpUntil([&] { return rig.frames > k; }));
    }
    // The rig reads a shown index from the red channel, which equals the index only while the
    // palette is unadjusted.
    rig.player->Contrast(1.0);
    rig.player->Brightness(0);
    rig.player->FileName(NumberedFile("after_colours.flc", 3));
    rig.player->Open();
    // Nothing is pumped between Open and this check, so Open itself must have ended the run and
    // delivered its stop event.
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.Info().Width, 8);
    rig.player->LoopPlayback(false);
    const int before = rig.frames;
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(2));
    const std::vector<int> shown = rig.Shown();
    // Only the last three entries are indices; those before them are red values of the colour
    // file's frames.
    EXPECT_EQ(std::vector<int>(shown.end() - 3, shown.end()), Range(0, 2));
    rig.Load(ColourFile(kColourLayouts[3], "lifecycle_again.flc"), plDisk);
    rig.player->LoopPlayback(true);
    rig.player->Play();
    // Three frames of the 8-bit file and five of the new run, counted on from `before`, as the
    // rig's counters are not reset.
    ASSERT_TRUE(PumpUntil([&] { return rig.frames >= before + 3 + 5; }));
    EXPECT_TRUE(rig.DestroyFromAnotherThread());
    EXPECT_EQ(rig.stops, 3);
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_EQ(zp::LiveGdiObjects().Total(), objects.Total());
}

}  // namespace
}  // namespace zoetrel::testing
