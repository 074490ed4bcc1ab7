// zoetrel make: the pictures it is given are the frames the player shows,
// and its errors name the file, exit 1 (2 for usage) and leave nothing behind.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Playback.h"
#include "png/RgbPng.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, so that leftovers can be looked for.
class MakeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string In(const std::string& name) const { return (fs::path(dir_) / name).string(); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

Picture Pattern(int width, int height, int seed, int distinct) {
    Picture p(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 7 + seed * 3 + i / width) % distinct);
    return p;
}

TEST_F(MakeCommand, PalettisedPicturesKeepTheirIndicesAndPalettes) {
    const std::vector<std::vector<png::Colour>> palettes = {
        {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}}, {{10, 20, 30}, {0, 0, 255}, {9, 9, 9}}, {{255, 255, 255}, {0, 0, 0}, {5, 5, 5}}};
    std::vector<std::string> args = {"make", In("out.flc")};
    for (int i = 0; i < 3; ++i) {
        const std::string png = In("frame" + std::to_string(i) + ".png");
        ASSERT_TRUE(png::WriteIndexedPng(png, Pattern(13, 7, i, 3).data(), 13, 7, palettes[i]));
        args.push_back(png);
    }
    const CommandResult result = RunZoetrel(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    ASSERT_TRUE(played.opened);
    ASSERT_EQ(played.header.frames, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(played.records[i].frame.picture, Pattern(13, 7, i, 3)) << "frame " << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(played.records[i].frame.palette[c], (TRGB{palettes[i][c][0], palettes[i][c][1], palettes[i][c][2]}));
    }
    EXPECT_EQ(played.records[3].frame.picture, played.records[0].frame.picture) << "ring frame";
}

std::vector<std::uint8_t> Rgb(const Frame& frame) {
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : frame.picture) rgb.insert(rgb.end(), {frame.palette[index].red, frame.palette[index].green, frame.palette[index].blue});
    return rgb;
}

TEST_F(MakeCommand, RgbPicturesOfFewColoursComeBackExactly) {
    const std::uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 250}, {3, 3, 3}, {128, 64, 32}};
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> rgb;
        for (std::uint8_t index : Pattern(21, 9, i, 6)) rgb.insert(rgb.end(), colours[index], colours[index] + 3);
        files.push_back(In("rgb" + std::to_string(i) + ".png"));
        ASSERT_TRUE(png::WriteRgbPng(files.back(), rgb.data(), 21, 9));
        inputs.push_back(rgb);
    }
    for (bool perFrame : {false, true}) {
        std::vector<std::string> args = {"make", In("out.flc"), "--force", "--speed", "30"};
        if (perFrame) args.push_back("--palette-per-frame");
        args.insert(args.end(), files.begin(), files.end());
        const CommandResult result = RunZoetrel(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Played played = PlayFile(In("out.flc"));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.header.speed, 30);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Rgb(played.records[i].frame), inputs[i]) << "frame " << i << (perFrame ? " per frame" : "");
    }
}

// A 4 x 3 GIF with a global palette of 4 colours: the first image covers the
// canvas; the others are small, with transparency and disposal modes.
struct GifImage {
    int left, top, width, height;
    std::vector<std::uint8_t> pixels;
    int disposal, delay, transparent;
    std::vector<GifColorType> colours = {};  // a local palette of 2 or 4 colours, when given
};

void WriteGif(const std::string& path, const std::vector<GifImage>& images) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 4, 3, 8, 0, map), GIF_OK);
    for (const GifImage& image : images) {
        GraphicsControlBlock control{image.disposal, false, image.delay, image.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        ColorMapObject* local = image.colours.empty() ? nullptr : GifMakeMapObject(static_cast<int>(image.colours.size()), image.colours.data());
        ASSERT_EQ(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, local), GIF_OK);
        if (local) GifFreeMapObject(local);
        std::vector<std::uint8_t> pixels = image.pixels;
        for (int y = 0; y < image.height; ++y) EGifPutLine(gif, pixels.data() + y * image.width, image.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

TEST_F(MakeCommand, AnimatedGifFramesAreComposedWithTheirDisposalAndTiming) {
    const std::string gif = In("anim.gif");
    WriteGif(gif, {{0, 0, 4, 3, Picture(12, 1), DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR},
                   {1, 1, 2, 1, {2, 3}, DISPOSE_BACKGROUND, 20, 3},
                   {0, 0, 2, 1, {3, 3}, DISPOSE_PREVIOUS, 10, NO_TRANSPARENT_COLOR},
                   {3, 2, 1, 1, {2}, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR}});
    const Picture shown[] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                             {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
                             {3, 3, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1},
                             {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 2}};
    const CommandResult result = RunZoetrel({"make", In("out.flc"), gif});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    ASSERT_TRUE(played.opened);
    // The second image's whole rectangle goes back to the background, the
    // third's to what was there before it. Delays of 10, 20, 10, 10 hundredths: 100 ms steps, the second image shown twice.
    EXPECT_EQ(played.header.speed, 100);
    const int order[] = {0, 1, 1, 2, 3};
    ASSERT_EQ(played.header.frames, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(played.records[i].frame.picture, shown[order[i]]) << "frame " << i;
    EXPECT_EQ(played.records[0].frame.palette[3], (TRGB{0, 0, 255}));

    const CommandResult own = RunZoetrel({"make", In("out.flc"), "--force", "--speed", "40", "--no-loop-frame", gif});
    ASSERT_EQ(own.exitCode, 0) << own.err;
    const Played once = PlayFile(In("out.flc"));
    EXPECT_EQ(once.header.speed, 40);
    EXPECT_EQ(once.header.frames, 4);
    EXPECT_FALSE(once.ring);
}

// An image with a palette of its own: the frames are quantised, and with
// this few colours come back exactly.
TEST_F(MakeCommand, GifImagesWithTheirOwnPaletteAreQuantised) {
    const std::string gif = In("local.gif");
    const Picture local = {0, 1, 1, 0, 0, 1};
    WriteGif(gif, {{0, 0, 4, 3, Picture(12, 1), DISPOSE_DO_NOT, 5, NO_TRANSPARENT_COLOR},
                   {2, 0, 2, 3, local, DISPOSE_DO_NOT, 5, NO_TRANSPARENT_COLOR, {{9, 99, 199}, {250, 251, 252}}}});
    const CommandResult result = RunZoetrel({"make", In("out.flc"), gif});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.header.speed, 50);
    ASSERT_EQ(played.header.frames, 2);
    const std::vector<std::uint8_t> red = {255, 0, 0}, blue = {9, 99, 199}, white = {250, 251, 252};
    std::vector<std::uint8_t> first, second;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            first.insert(first.end(), red.begin(), red.end());
            const std::vector<std::uint8_t>& c = x < 2 ? red : local[y * 2 + x - 2] == 0 ? blue : white;
            second.insert(second.end(), c.begin(), c.end());
        }
    EXPECT_EQ(Rgb(played.records[0].frame), first);
    EXPECT_EQ(Rgb(played.records[1].frame), second);
}

TEST_F(MakeCommand, DemoDrawsTheBundledSample) {
    const CommandResult result = RunZoetrel({"make", In("demo.fli"), "--demo"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("48 frames"), std::string::npos) << result.out;
    const Played played = PlayFile(In("demo.fli"));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.header.type, FLI_MAGIC);
    EXPECT_EQ(played.header.frames, 48);
    EXPECT_TRUE(played.ring);
    EXPECT_EQ(played.records.back().frame.picture, played.records.front().frame.picture);
}

TEST_F(MakeCommand, ErrorsNameTheFileAndLeaveOutAsItWas) {
    ASSERT_TRUE(png::WriteIndexedPng(In("a.png"), Pattern(8, 8, 0, 2).data(), 8, 8, {{0, 0, 0}, {9, 9, 9}}));
    ASSERT_TRUE(png::WriteIndexedPng(In("b.png"), Pattern(8, 9, 0, 2).data(), 8, 9, {{0, 0, 0}, {9, 9, 9}}));
    std::ofstream(In("text.png")) << "not a picture";
    std::ofstream(In("out.flc")) << "old";
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {{{In("a.png"), In("b.png")}, In("b.png")},
                 {{In("a.png"), In("text.png")}, In("text.png")},
                 {{In("a.png"), In("missing.png")}, In("missing.png")}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"make", In("out.flc"), "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = RunZoetrel(args);
        EXPECT_EQ(result.exitCode, 1) << c.named;
        EXPECT_EQ(result.err.rfind("zoetrel make: " + c.named + ": ", 0), 0u) << result.err;
        EXPECT_EQ(Slurp(In("out.flc")), "old");
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png", "b.png", "out.flc", "text.png"}));
}

TEST_F(MakeCommand, AnUnwritableOutIsAnErrorNamingIt) {
    ASSERT_TRUE(png::WriteIndexedPng(In("a.png"), Pattern(8, 8, 0, 2).data(), 8, 8, {{0, 0, 0}, {9, 9, 9}}));
    const std::string out = In("missing_folder/out.flc");
    const CommandResult result = RunZoetrel({"make", out, In("a.png")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("zoetrel make: " + out + ": ", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png"}));
}

TEST_F(MakeCommand, UsageErrorsExitWith2) {
    ASSERT_TRUE(png::WriteIndexedPng(In("a.png"), Pattern(8, 8, 0, 2).data(), 8, 8, {{0, 0, 0}, {9, 9, 9}}));
    const std::vector<std::vector<std::string>> cases = {
        {"make"}, {"make", In("out.flc")}, {"make", In("out.gif"), In("a.png")},
        {"make", In("out.flc"), "--fli", "--flc", In("a.png")}, {"make", In("out.flc"), "--demo", In("a.png")},
        {"make", In("out.flc"), "--speed", "fast", In("a.png")}};
    for (const auto& args : cases) {
        const CommandResult result = RunZoetrel(args);
        EXPECT_EQ(result.exitCode, 2) << args.back() << ": " << result.err;
        EXPECT_EQ(result.err.rfind("zoetrel make: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png"}));
}

}  // namespace
}  // namespace zoetrel::testing
