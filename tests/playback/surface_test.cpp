// The display surface: what reaches the form, and that a run gives back every
// object, timer request and palette setting it took.
#include <gtest/gtest.h>

#include <thread>

#include "playback/Rig.h"
#include "platform/Probes.h"
#include "platform/runtime/System.h"

namespace zoetrel::testing {
namespace {

// Colour index (x + 3y) mod 256 at (x, y), with the numbered palette.
int PatternIndex(int x, int y) { return (x + 3 * y) % 256; }

// One frame of the pattern; its ring frame changes nothing.
std::string PatternFile(const std::string& name, int width, int height) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(PatternIndex(x, y));
    return NumberedPictures(name, {picture}, width, height);
}

// Every form pixel that lies outside `inside` still has the colour it had.
int ChangedOutside(const zp::TSurface& surface, const zp::TRect& inside, std::uint32_t background) {
    int changed = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            // Right and Bottom are exclusive: a control at left 17 and 320 wide covers columns 17
            // to 336.
            bool in = x >= inside.Left && x < inside.Right && y >= inside.Top && y < inside.Bottom;
            if (!in && surface.Pixel(x, y) != background) ++changed;
        }
    return changed;
}

// One case of picture size, control size and position. A controlW of 0 turns AutoSize on, and the
// test then takes the picture's own size as the expected one, so controlH has to be 0 as well.
struct Placement {
    const char* name;
    int width, height;         // of the picture
    int controlW, controlH;    // 0: AutoSize
    int left, top;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class SurfacePictureTest : public ::testing::TestWithParam<Placement> {};

TEST_P(SurfacePictureTest, ThePictureLandsInTheControlsRectangle) {
    const Placement& p = GetParam();
    TRig rig(700, 450);
    rig.form.Canvas()->Brush.Color = zp::clBlack;
    // Gives the whole form one known colour, pixel value 0, so that anything drawn outside the
    // control shows up in ChangedOutside.
    rig.form.Canvas()->FillRect(zp::Rect(0, 0, 700, 450));
    rig.player->AutoSize(p.controlW == 0);
    rig.Load(PatternFile(std::string(p.name) + ".flc", p.width, p.height));
    const int w = p.controlW ? p.controlW : p.width;
    const int h = p.controlH ? p.controlH : p.height;
    rig.player->SetBounds(p.left, p.top, w, h);
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());

    const zp::TSurface& surface = *rig.form.Surface();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Nearest neighbour: destination x maps to x * width / w.
            int index = PatternIndex(x * p.width / w, y * p.height / h);
            // In the stretched case control pixel (5, 3) comes from picture pixel (5 * 320 / 640,
            // 3 * 200 / 400) = (2, 1), which has index 2 + 3 * 1 = 5.
            if (surface.Pixel(p.left + x, p.top + y) != NumberedPixel(index)) ++wrong;
        }
    // Mismatches are counted and reported once; a check per pixel could print 256000 failures in
    // the stretched case.
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ChangedOutside(surface, rig.player->BoundsRect(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Placements, SurfacePictureTest,
                         ::testing::Values(Placement{"copied", 320, 200, 0, 0, 17, 9},
                                           Placement{"stretched", 320, 200, 640, 400, 0, 0},
                                           Placement{"oddWidth", 321, 7, 0, 0, 3, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceTest, AnOddWidthDecodesIntoASeparateBufferWithPaddedDibRows) {
    TRig rig;
    rig.Load(PatternFile("stride.flc", 321, 3));
    std::atomic<int> stride{0};
    std::atomic<bool> separate{false};
    rig.onFrame = [&](int) {
        // Read from inside the frame handler because the DIB exists only while a run is active.
        // The results go out through atomics and are checked after the run.
        stride = detail::Internals::DibStride(*rig.player);
        const std::uint8_t* bits = detail::Internals::DibBits(*rig.player);
        separate = bits != nullptr && detail::Internals::FrameBuffer(*rig.player) != bits;
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    // DIB rows are padded to a multiple of 4 bytes, so 321 one-byte pixels take 324.
    EXPECT_EQ(stride, 324);
    EXPECT_TRUE(separate);
}

TEST(SurfaceTest, ARunLeavesNoObjectTimerRequestOrPaletteBehind) {
    TRig rig;
    // Two palettes in one frame: two rebuilds, one surviving palette object.
    writer::Flic flic = NumberedFlic(4, true, 6, 3);
    flic.frames[1].chunks.push_back(NumberedPalette());
    flic.frames[1].chunks.push_back(NumberedPalette());
    rig.Load(TempFile("objects.flc", writer::Write(flic)));
    const zp::TGdiCounts before = zp::LiveGdiObjects();
    const int timerBefore = zp::TimerPeriodRequests();
    const zp::HPALETTE canvasPalette = zp::CurrentPalette(rig.player->Canvas()->Handle());
    const zp::HPALETTE formPalette = zp::CurrentPalette(rig.form.Canvas()->Handle());
    std::atomic<int> timerDuring{0}, palettesDuring{0};
    rig.onFrame = [&](int seen) {
        // Frame 3 is record 2, the first after the record with the two extra palettes, so both
        // rebuilds are done when the counts are sampled.
        if (seen != 3) return;
        timerDuring = zp::TimerPeriodRequests();
        palettesDuring = zp::LiveGdiObjects().palettes;
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(timerDuring, timerBefore + 1);
    // One more than before the run, not two or three: a rebuilt palette has to replace the
    // previous object and free it.
    EXPECT_EQ(palettesDuring, before.palettes + 1);
    const zp::TGdiCounts after = zp::LiveGdiObjects();
    EXPECT_EQ(after.contexts, before.contexts);
    EXPECT_EQ(after.bitmaps, before.bitmaps);
    EXPECT_EQ(after.palettes, before.palettes);
    EXPECT_EQ(zp::TimerPeriodRequests(), timerBefore);
    // A palette still selected into a canvas would outlive the run's own cleanup, so both canvases
    // must have their earlier palettes back.
    EXPECT_EQ(zp::CurrentPalette(rig.player->Canvas()->Handle()), canvasPalette);
    EXPECT_EQ(zp::CurrentPalette(rig.form.Canvas()->Handle()), formPalette);
    EXPECT_EQ(detail::Internals::MemDC(*rig.player), nullptr);
    EXPECT_EQ(detail::Internals::Dib(*rig.player), nullptr);
    EXPECT_EQ(detail::Internals::Palette(*rig.player), nullptr);
}

TEST(SurfaceTest, Extend256PaletteSwitchesTheSystemPaletteUseForTheRunOnly) {
    for (bool extend : {true, false}) {
        SCOPED_TRACE(extend ? "extended" : "not extended");
        TRig rig;
        rig.Load(NumberedFile("extend.flc", 2));
        const zp::HDC canvas = rig.player->Canvas()->Handle();
        // Not the default, so that an untouched setting can be told apart.
        const unsigned start = extend ? zp::SYSPAL_STATIC : zp::SYSPAL_NOSTATIC;
        // With extend on, the run has to change this value and put it back. With extend off it
        // starts at SYSPAL_NOSTATIC and has to stay there, so a run that switched to either
        // setting regardless would fail one of the two passes.
        zp::SetSystemPaletteUse(canvas, start);
        rig.player->Extend256Palette(extend);
        std::atomic<unsigned> during{0};
        rig.onFrame = [&](int) { during = zp::GetSystemPaletteUse(canvas); };
        rig.player->Play();
        ASSERT_TRUE(rig.WaitForStops());
        EXPECT_EQ(during, extend ? zp::SYSPAL_NOSTATIC : start);
        // Either way this is the value set before the run.
        EXPECT_EQ(zp::GetSystemPaletteUse(canvas), extend ? zp::SYSPAL_STATIC : start);
    }
}

// Contrast changes race the surface's set-up and tear-down: none may leak a
// palette or select one into a context that is gone.
TEST(SurfaceTest, ContrastChangesDuringSetUpAndTearDownLeakNoPalette) {
    TRig rig;
    rig.Load(NumberedFile("storm.flc", 2, true, 6, 3));
    const zp::TGdiCounts before = zp::LiveGdiObjects();
    std::atomic<bool> storming{true};
    std::thread storm([&] {
        // The contrast cycles through 1.0 to 1.6 in seven steps, so each call differs from the one
        // before and is a real change.
        for (int i = 0; storming; ++i) rig.player->Contrast(1.0 + (i % 7) * 0.1);
    });
    // Twenty short runs give the contrast thread many set-ups and tear-downs to collide with. The
    // stop count is cumulative, hence WaitForStops(run).
    for (int run = 1; run <= 20; ++run) {
        rig.player->Play();
        ASSERT_TRUE(rig.WaitForStops(run)) << "run " << run;
    }
    storming = false;
    // Joined before the objects are counted, so no contrast change is still swapping palettes
    // during the comparison.
    storm.join();
    EXPECT_EQ(zp::LiveGdiObjects().Total(), before.Total());
    // 20 runs of 2 records: the contrast changes must not cost or add a frame.
    EXPECT_EQ(rig.frames, 40);
}

}  // namespace
}  // namespace zoetrel::testing
