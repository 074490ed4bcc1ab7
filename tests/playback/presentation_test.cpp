// What a present leaves on the form equals a full conversion of the frame
// buffer after every frame of every corpus file, copied and stretched, while
// the form is repainted, painted over and the palette changes between frames.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "playback/Rig.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

using detail::Internals;

struct TPlacement {
    const char* name;
    int widthNum, widthDen, heightNum, heightDen;  // control size = picture size * num / den
};

struct TCase {
    Expected file;
    TPlacement placement;
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.file.file << " " << c.placement.name; }

std::vector<TCase> Cases() {
    const TPlacement placements[] = {{"copied", 1, 1, 1, 1}, {"stretchedUp", 2, 1, 3, 2}, {"stretchedDown", 3, 4, 2, 3}};
    std::vector<TCase> cases;
    if (!CorpusDir().empty())
        for (const Expected& e : LoadCorpus())
            if (e.open == "ok")
                for (const TPlacement& p : placements) cases.push_back({e, p});
    if (cases.empty()) {
        Expected placeholder;
        placeholder.file = "no_corpus";
        cases.push_back({placeholder, placements[0]});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
    std::string name;
    for (char c : info.param.file.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + info.param.placement.name;
}

// Control pixels that differ from the frame buffer converted through the
// DIB's colour table and stretched nearest-neighbour.
int WrongPixels(TRig& rig) {
    TZoetrel& player = *rig.player;
    const int width = Internals::Header(player).width, height = Internals::Header(player).height;
    const std::uint8_t* frame = Internals::FrameBuffer(player);
    const zp::RGBQUAD* colours = Internals::ColorTable(player);
    const zp::TSurface& surface = *rig.form.Surface();
    const int w = player.Width(), h = player.Height();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t source =
                static_cast<std::size_t>(std::int64_t{y} * height / h) * width + std::int64_t{x} * width / w;
            const zp::RGBQUAD& c = colours[frame[source]];
            const std::uint32_t expected = std::uint32_t{c.rgbRed} << 16 | std::uint32_t{c.rgbGreen} << 8 | c.rgbBlue;
            if (surface.Pixel(player.Left() + x, player.Top() + y) != expected) ++wrong;
        }
    return wrong;
}

// Between frames, by turns: nothing, a repaint of the whole form, a paint
// over part of the control, a new contrast, a new brightness.
void Disturb(TRig& rig, int frame) {
    switch (frame % 6) {
    case 1: rig.form.Repaint(); break;
    case 2:
        rig.form.Canvas()->Brush.Color = zp::clRed;
        rig.form.Canvas()->FillRect(zp::Rect(rig.player->Left() + 1, rig.player->Top() + 2, rig.player->Left() + 9,
                                             rig.player->Top() + 5));
        break;
    case 3: rig.player->Contrast(frame % 12 == 3 ? 1.5 : 1.0); break;
    case 5: rig.player->Brightness(static_cast<std::uint8_t>(frame % 12 == 5 ? 40 : 0)); break;
    default: break;
    }
}

class PresentationTest : public ::testing::TestWithParam<TCase> {};

TEST_P(PresentationTest, EveryFrameOnTheFormEqualsAFullConversion) {
    const TCase& c = GetParam();
    if (c.file.path.empty()) GTEST_SKIP() << "no corpus beside the checkout";
    const TPlacement& p = c.placement;
    const int w = c.file.width * p.widthNum / p.widthDen, h = c.file.height * p.heightNum / p.heightDen;
    TRig rig(w + 20, h + 20);
    rig.player->AutoSize(false);
    rig.player->SetBounds(7, 5, w, h);
    rig.Load(c.file.path);
    ASSERT_EQ(rig.Info().State, stStop);
    rig.player->LoopPlayback(true);
    const int shown = c.file.frames + 3;  // around the loop: the ring frame and two more
    std::vector<int> wrong;
    rig.onFrame = [&](int seen) {
        zp::TThread::Synchronize([&] {
            wrong.push_back(WrongPixels(rig));
            Disturb(rig, seen);
        });
        if (seen == shown) rig.player->Stop();
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops(1));
    EXPECT_EQ(wrong, std::vector<int>(static_cast<std::size_t>(shown), 0));
}

INSTANTIATE_TEST_SUITE_P(Corpus, PresentationTest, ::testing::ValuesIn(Cases()), CaseName);

// A 16 x 12 picture, then a DELTA_FLI that rewrites line 10 only.
writer::Flic OneLineDeltaFlic() {
    writer::Flic flic;
    flic.width = 16;
    flic.height = 12;
    flic.frames.push_back({{NumberedPalette(), FillChunk(16, 12, 1)}, {}, {}, {}});
    const writer::Bytes line10 = {10, 0, 1, 0, 1, 0, 16, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    flic.frames.push_back({{{DELTA_FLI, line10, {}}}, {}, {}, {}});
    flic.frames.push_back({{}, {}, {}, {}});
    return flic;
}

struct TMarkCase {
    const char* name;
    bool newPalette;  // between the two frames
    bool markOnLine3Stays;
};
void PrintTo(const TMarkCase& c, std::ostream* os) { *os << c.name; }

class ChangedRowsTest : public ::testing::TestWithParam<TMarkCase> {};

// Pixels written straight into the surface stand for a picture the form
// still holds: a present of line 10 alone leaves line 3 as it was.
TEST_P(ChangedRowsTest, OnlyTheChangedRowsArePresentedUnlessThePaletteChanged) {
    const TMarkCase& c = GetParam();
    TRig rig;
    rig.Load(TempFile(std::string("one_line_") + c.name + ".flc", writer::Write(OneLineDeltaFlic())));
    constexpr std::uint32_t kMark = 0x123456;
    zp::TSurface& surface = *rig.form.Surface();
    const int left = rig.player->Left(), top = rig.player->Top();
    std::uint32_t line3 = 0, line10 = 0;
    rig.onFrame = [&](int seen) {
        zp::TThread::Synchronize([&] {
            if (seen == 1) {
                surface.Row(top + 3)[left] = kMark;
                surface.Row(top + 10)[left] = kMark;
                if (c.newPalette) rig.player->Contrast(1.25);
            }
            if (seen == 2) {
                line3 = surface.Pixel(left, top + 3);
                line10 = surface.Pixel(left, top + 10);
            }
        });
    };
    rig.player->Play();
    ASSERT_TRUE(rig.WaitForStops());
    EXPECT_EQ(line3 == kMark, c.markOnLine3Stays);
    EXPECT_NE(line10, kMark);
}

INSTANTIATE_TEST_SUITE_P(Presents, ChangedRowsTest,
                         ::testing::Values(TMarkCase{"samePalette", false, true}, TMarkCase{"newPalette", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zoetrel::testing
