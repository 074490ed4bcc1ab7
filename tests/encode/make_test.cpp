// zoetrel make: the pictures it is given are the frames the player shows,
// and its errors name the file, exit 1 (2 for usage) and leave nothing behind.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "MakePalette.h"
#include "Playback.h"
#include "png/RgbPng.h"
#include "support/RunZoetrel.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/Limits.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, so that leftovers can be looked for.
class MakeCommand : public ::testing::Test {
protected:
    // Clears the test's folder before creating it, so that leftovers of an earlier run cannot be
    // mistaken for something this test left behind.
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

// Values stay below distinct, so a palette of that many entries covers the picture. The seed
// shifts them by 3 a step, modulo distinct: with 16 pixels a row, seed 1 and distinct 7, pixel 0
// is 3 and the first pixel of row 1 is (112 + 3 + 1) % 7 = 4.
Picture Pattern(int width, int height, int seed, int distinct) {
    Picture p(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 7 + seed * 3 + i / width) % distinct);
    return p;
}

TEST_F(MakeCommand, PalettisedPicturesKeepTheirIndicesAndPalettes) {
    // The first two palettes share entry 0 and differ in the rest, and the third differs
    // throughout, so the file needs a palette change at every frame.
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
        // Compares the three entries that the input palettes define; what the file holds in the
        // others is left open.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(played.records[i].frame.palette[c], (TRGB{palettes[i][c][0], palettes[i][c][1], palettes[i][c][2]}));
    }
    // The header counts three frames, so record 3 is the ring frame, and it has to show the first
    // picture again.
    EXPECT_EQ(played.records[3].frame.picture, played.records[0].frame.picture) << "ring frame";
}

// Turns indices into colours through the frame's own palette. Tests that start from RGB input
// compare this way because the command is free to order its palette as it likes.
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
    // Runs once with a palette for the whole file and once with one per frame. Both write to the
    // same path, so the second run needs --force.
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
    // The delay is in hundredths of a second. The transparent value is a palette index, or
    // NO_TRANSPARENT_COLOR when every pixel is drawn.
    int disposal, delay, transparent;
    std::vector<GifColorType> colours = {};  // a local palette of 2 or 4 colours, when given
};

// A GIF palette holds a power of two of entries, so palettes passed to WriteGif need 2, 4, 8 and
// so on up to 256 colours.
const std::vector<GifColorType> kFourColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// A failed ASSERT returns from this helper and not from the test that called it, so the caller
// goes on, and later failures may just follow from the first.
void WriteGif(const std::string& path, const std::vector<GifImage>& images, int width = 4, int height = 3,
              const std::vector<GifColorType>& colours = kFourColours) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    // Selects GIF89a, the version that has the graphics control extension written for each image
    // below.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    for (const GifImage& image : images) {
        // The extension applies to the image that follows it, so it has to be written before that
        // image's descriptor.
        GraphicsControlBlock control{image.disposal, false, image.delay, image.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        // An image without colours of its own gets a null map, which tells the decoder to use the
        // global palette.
        ColorMapObject* local = image.colours.empty() ? nullptr : GifMakeMapObject(static_cast<int>(image.colours.size()), image.colours.data());
        ASSERT_EQ(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, local), GIF_OK);
        if (local) GifFreeMapObject(local);
        // EGifPutLine takes a non-const pointer, so it is given a copy and not the caller's const
        // pixels.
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
    // The canvas is 4 wide, so position (1, 1) is pixel 5. The second image draws 2 there, and its
    // 3 is transparent, so pixel 6 stays 1. Disposal then sets both to 0, and the third image puts
    // 3 on pixels 0 and 1. Those are restored to 1 before the last image draws 2 on pixel 11.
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
    // The GIF's global palette is carried over with its indices unchanged, so entry 3 is still
    // blue.
    EXPECT_EQ(played.records[0].frame.palette[3], (TRGB{0, 0, 255}));

    // A speed given on the command line replaces the GIF's timing: each of the four images becomes
    // one frame and none is repeated for its longer delay.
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
    // Two columns by three rows, placed at column 2 of the canvas: rows (0, 1), (1, 0) and (0, 1).
    const Picture local = {0, 1, 1, 0, 0, 1};
    WriteGif(gif, {{0, 0, 4, 3, Picture(12, 1), DISPOSE_DO_NOT, 5, NO_TRANSPARENT_COLOR},
                   {2, 0, 2, 3, local, DISPOSE_DO_NOT, 5, NO_TRANSPARENT_COLOR, {{9, 99, 199}, {250, 251, 252}}}});
    const CommandResult result = RunZoetrel({"make", In("out.flc"), gif});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    ASSERT_TRUE(played.opened);
    // Both delays are 5 hundredths, so one frame lasts 50 ms and no picture has to be repeated.
    EXPECT_EQ(played.header.speed, 50);
    ASSERT_EQ(played.header.frames, 2);
    const std::vector<std::uint8_t> red = {255, 0, 0}, blue = {9, 99, 199}, white = {250, 251, 252};
    std::vector<std::uint8_t> first, second;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            first.insert(first.end(), red.begin(), red.end());
            // Columns 0 and 1 keep the first image's red. From column 2 on, y * 2 + x - 2 finds
            // the pixel in the local image: x = 3, y = 1 gives index 3, which holds 0 and so the
            // palette's first colour.
            const std::vector<std::uint8_t>& c = x < 2 ? red : local[y * 2 + x - 2] == 0 ? blue : white;
            second.insert(second.end(), c.begin(), c.end());
        }
    EXPECT_EQ(Rgb(played.records[0].frame), first);
    EXPECT_EQ(Rgb(played.records[1].frame), second);
}

// No format option is given, so the FLI header checked below comes from the .fli ending of the
// name.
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
    // One row taller than a.png. The first picture sets the size, so the error has to name this
    // second one.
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
        // rfind with position 0 matches at the start only, so the message must begin with the
        // command and the file at fault.
        EXPECT_EQ(result.err.rfind("zoetrel make: " + c.named + ": ", 0), 0u) << result.err;
        // Even with --force the old file survives a failed run, since it is replaced only once the
        // new one is complete.
        EXPECT_EQ(Slurp(In("out.flc")), "old");
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png", "b.png", "out.flc", "text.png"}));
}

TEST_F(MakeCommand, AnUnwritableOutIsAnErrorNamingIt) {
    // The input is valid here, so that the missing output folder is the one thing that can go
    // wrong.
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
    // In order: no output, no input, an ending that names no FLIC format, two formats at once,
    // --demo together with an input, and a speed that is not a number.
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

// ---- hostile and unusual inputs -------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// GIF stores its 16-bit numbers low byte first: 16384 becomes 0x00, 0x40.
void Put16(Bytes& bytes, int value) { bytes.insert(bytes.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}); }

// A GIF's bytes around pictures given as (left, top, width, height, data
// bytes after the code size): a screen with a 2-colour global palette.
struct RawPicture {
    int left, top, width, height;
    // Includes the length byte in front of each block and the zero that ends them. Since the data
    // is given separately from the size, a picture can claim far more pixels than it has data for.
    Bytes data;
};

Bytes RawGif(int width, int height, const std::vector<RawPicture>& pictures, bool trailer = true) {
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(bytes, width);
    Put16(bytes, height);
    // The 0x80 announces the global palette. After two zero bytes come its entries, black and
    // white.
    bytes.insert(bytes.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (const RawPicture& p : pictures) {
        bytes.push_back(0x2C);
        for (int value : {p.left, p.top, p.width, p.height}) Put16(bytes, value);
        // No palette of its own, then the code size 2, which makes the first codes 3 bits wide, as
        // kOnePixel expects.
        bytes.insert(bytes.end(), {0, 2});
        bytes.insert(bytes.end(), p.data.begin(), p.data.end());
    }
    // Leaving the trailer out makes a file that simply stops, as a cut-off download would.
    if (trailer) bytes.push_back(0x3B);
    return bytes;
}

// One pixel of index 1 in 3-bit codes: clear, 1, end.
const Bytes kOnePixel = {2, 4 | 1 << 3 | (5 << 6 & 0xFF), 5 >> 2, 0};

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the file's bytes as well as writing it, so that callers can alter them or compare them
// later.
Bytes SmallPng(const std::string& path) {
    EXPECT_TRUE(png::WriteIndexedPng(path, Pattern(4, 4, 0, 2).data(), 4, 4, {{0, 0, 0}, {9, 9, 9}}));
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header's claim is judged before a byte of the picture is decoded: a
// decoder would have said "Not enough image data" or spent gigabytes first.
TEST_F(MakeCommand, InputsAreJudgedByTheirHeadersBeforeAnythingIsDecoded) {
    Bytes hugePng = SmallPng(In("small.png"));
    // PNG stores width at byte 16 and height at byte 20, high byte first, so 0, 0, 0x40, 0 reads
    // as 0x4000 = 16384. The header's checksum is not updated, so the size has to be refused
    // before a checksum error could be reported.
    for (int at : {16, 20}) hugePng[at] = 0, hugePng[at + 1] = 0, hugePng[at + 2] = 0x40, hugePng[at + 3] = 0;  // 16384 x 16384
    // One picture more than the limit allows, and each of them valid, so the count alone is the
    // reason for the refusal.
    std::vector<RawPicture> many(MaxFrames + 1, RawPicture{0, 0, 1, 1, kOnePixel});
    const struct {
        std::string name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"huge.png", hugePng, "a picture of 16384 x 16384 pixels does not fit a FLIC picture"},
        {"cut.png", Bytes(hugePng.begin(), hugePng.begin() + 20), "the file ends inside its header"},
        {"header.gif", {'G', 'I', 'F', '8', '9', 'a'}, "not a GIF: the file ends after its header"},
        {"screen.gif", RawGif(4, 4, {}, false), "not a GIF: the file ends after its header"},
        {"empty.gif", RawGif(4, 4, {}), "the GIF holds no picture"},
        {"wide.gif", RawGif(20000, 1, {{0, 0, 1, 1, kOnePixel}}), "a screen of 20000 x 1 pixels does not fit"},
        {"frame.gif", RawGif(8, 8, {{0, 0, 65535, 65535, kOnePixel}}), "picture 0 of 65535 x 65535 pixels does not fit"},
        {"thin.gif", RawGif(8, 8, {{0, 0, 16384, 4096, kOnePixel}}), "picture 0 has 2 bytes of data, too few for its 16384 x 4096 pixels"},
        {"cut.gif", RawGif(8, 8, {{0, 0, 1, 1, {2, 5}}}, false), "the file ends inside picture 0"},
        {"many.gif", RawGif(8, 8, many), "more than 4000 pictures, the most the Zoetrel player reads"},
    };
    for (const auto& c : cases) {
        WriteBytes(In(c.name), c.bytes);
        const CommandResult result = RunZoetrel({"make", In("out.flc"), In(c.name)});
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        // Compares the start of the line only, so a reason in the table may stop before the end of
        // the message.
        EXPECT_EQ(result.err.rfind("zoetrel make: " + In(c.name) + ": " + c.reason, 0), 0u) << result.err;
        // Exactly one newline: the reason is the whole output, with no second message from a
        // decoding library after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(In("out.flc"))) << c.name;
    }
}

// Each input is read once, so a pipe works; what is not a regular file is
// refused before it is read, so a FIFO cannot make the command wait.
TEST_F(MakeCommand, StandardInputIsReadOnceAndFifosAreRefused) {
    SmallPng(In("a.png"));
    // Nothing ever writes to this FIFO, so opening it for reading would block. The timeout in its
    // command line turns such a hang into a different exit code and not a stuck test.
    ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
    // These cases run through a shell, because they need pipes, so the paths are quoted.
    const std::string zoetrel = Quoted(ZoetrelCommand()), out = Quoted(In("out.flc"));
    const struct {
        std::string line;
        int exitCode;
        std::string err;
    } cases[] = {
        {"cat " + Quoted(In("a.png")) + " | " + zoetrel + " make --force " + out + " -", 0, ""},
        {"cat " + Quoted(In("a.png")) + " | " + zoetrel + " make --force " + out + " /dev/stdin", 0, ""},
        {"timeout 20 " + zoetrel + " make --force " + out + " " + Quoted(In("fifo")), 1,
         "zoetrel make: " + In("fifo") + ": not a regular file\n"},
        {zoetrel + " make --force " + out + " /dev/null", 1, "zoetrel make: /dev/null: not a regular file\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = RunShell(c.line);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.line << ": " << result.err;
        // The whole text is compared, so a successful run must print nothing at all on standard
        // error.
        EXPECT_EQ(result.err, c.err) << c.line;
        if (c.exitCode == 0) {
            // When the file did not open, PlayFile returns no records and at(0) throws, which
            // fails the test cleanly.
            EXPECT_EQ(PlayFile(In("out.flc")).records.at(0).frame.picture, Pattern(4, 4, 0, 2)) << c.line;
        }
    }
}

TEST_F(MakeCommand, OutIsNeverAnInputAndIsReplacedOnlyWithForce) {
    const Bytes png = SmallPng(In("a.png"));
    // The symbolic link and the hard link both lead to a.png under another name, so comparing path
    // strings would not find that output and input are the same file.
    fs::create_symlink(In("a.png"), In("link.flc"));
    fs::create_hard_link(In("a.png"), In("hard.flc"));
    std::ofstream(In("old.flc")) << "old";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"--flc", "--force", In("a.png"), In("a.png")}, "is also the input " + In("a.png")},
        {{"--force", In("link.flc"), In("a.png")}, "is also the input " + In("a.png")},
        {{In("hard.flc"), "--force", In("a.png")}, "is also the input " + In("a.png")},
        {{In("old.flc"), In("a.png")}, "already exists; --force replaces it"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = RunZoetrel(args);
        EXPECT_EQ(result.exitCode, 1) << c.reason;
        EXPECT_NE(result.err.find(": " + c.reason), std::string::npos) << result.err;
    }
    // The same picture encodes to the same bytes, so b.png is a fresh reference for what a.png
    // must still contain after the refused runs.
    EXPECT_EQ(SmallPng(In("b.png")), png);
    EXPECT_EQ(Slurp(In("a.png")), Slurp(In("b.png"))) << "an input was written over";
    EXPECT_EQ(Slurp(In("old.flc")), "old");
    // The case refused above is accepted once --force is added, here after the input name.
    EXPECT_EQ(RunZoetrel({"make", In("old.flc"), In("a.png"), "--force"}).exitCode, 0);
    EXPECT_TRUE(PlayFile(In("old.flc")).opened);
}

// Options mean the same before, between and after the file names.
TEST_F(MakeCommand, OptionsReadTheSameAnywhere) {
    SmallPng(In("a.png"));
    // OUT stands for a name that the loop fills in. Those names have no ending, so the format has
    // to come from --fli wherever it is placed. The second order also covers the --speed=30
    // spelling.
    const std::vector<std::vector<std::string>> orders = {
        {"--fli", "--speed", "30", "--no-loop-frame", "OUT", In("a.png")},
        {"OUT", In("a.png"), "--speed=30", "--no-loop-frame", "--fli"},
        {"OUT", "--speed", "30", In("a.png"), "--fli", "--no-loop-frame"},
    };
    std::vector<std::string> written;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        std::vector<std::string> args = {"make"};
        for (const std::string& arg : orders[i]) args.push_back(arg == "OUT" ? In("out" + std::to_string(i)) : arg);
        const CommandResult result = RunZoetrel(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        written.push_back(Slurp(In("out" + std::to_string(i))));
    }
    // Comparing whole files works because the output depends on nothing but the input and the
    // options, not on its name or the time.
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(written[0], written[2]);
    const Played played = PlayFile(In("out0"));
    EXPECT_EQ(played.header.type, FLI_MAGIC);
    EXPECT_FALSE(played.ring);
}

// The temporary name is short whatever OUT's length, so any name the file
// system takes works, and nothing is left beside it.
TEST_F(MakeCommand, OutNamesAsLongAsTheFileSystemAllowsWork) {
    SmallPng(In("a.png"));
    // 251 letters and the 4 characters of the ending make 255, the longest name that common Linux
    // file systems take. A temporary name made by adding to this one would be too long.
    const std::string name = std::string(251, 'n') + ".flc";
    const CommandResult result = RunZoetrel({"make", In(name), In("a.png")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Listing the folder shows that the file has its full name and that the temporary one is gone.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png", name}));
}

TEST_F(MakeCommand, OutOfRangeOptionsAreRefused) {
    SmallPng(In("a.png"));
    const std::vector<std::vector<std::string>> cases = {
        {"--speed", "0"}, {"--speed", "-5"}, {"--fli", "--speed", "936215"}, {"--speed", "1000001"},
        {"--background", "12345"}, {"--background", "#12345G"}, {"--dither", "--no-dither"}};
    for (const auto& options : cases) {
        std::vector<std::string> args = {"make", In("out.flc"), In("a.png")};
        args.insert(args.end(), options.begin(), options.end());
        const CommandResult result = RunZoetrel(args);
        // Exit code 2 marks these as usage errors, unlike the 1 given for input that cannot be
        // used.
        EXPECT_EQ(result.exitCode, 2) << options.back() << ": " << result.err;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png"}));
}

// The fuzzers' findings and the faults found from outside, each a settings
// byte and then the file: read as a file of its own, each is made or refused
// with one line naming it, never a crash.
TEST_F(MakeCommand, SavedRegressionsAreMadeOrRefusedWithAReason) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(ZOETREL_FUZZ_REGRESSIONS)) {
        const std::string name = entry.path().filename().string();
        // The folder also holds cases for other targets; these two prefixes pick those meant for
        // this command.
        if (name.rfind("make_png-", 0) != 0 && name.rfind("make_gif-", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Also guards the next step: begin() + 1 would be invalid on an empty file.
        ASSERT_FALSE(bytes.empty()) << name;
        const std::string input = In(name.substr(0, 8) == "make_png" ? "input.png" : "input.gif");
        // Drops the leading settings byte, which belongs to the fuzzer and not to the picture
        // file.
        WriteBytes(input, Bytes(bytes.begin() + 1, bytes.end()));
        const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), input});
        // A crash or a sanitizer report would end with some other exit code, so 0 and 1 are the
        // two accepted outcomes.
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << name << " exited with " << result.exitCode;
        if (result.exitCode == 1) {
            EXPECT_EQ(result.err.rfind("zoetrel make: " + input + ": ", 0), 0u) << name << ": " << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << name << ": " << result.err;
        }
        ++replayed;
    }
    // Without this the test would pass without checking anything if the folder were empty or the
    // files were renamed.
    EXPECT_GE(replayed, 4);
}

// ---- an interrupt -----------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which stay alive until posix_spawn returns. The
    // const_cast is there because its signature wants char*.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    // Started without a shell, the returned pid is the command's own, which is what the signals
    // have to reach. The caller must wait for it.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An animated GIF of noise, long enough to write that an interrupt finds it
// under way.
void WriteNoiseGif(const std::string& path, int frames) {
    std::mt19937 random(5);
    std::vector<GifImage> images;
    for (int i = 0; i < frames; ++i) {
        Picture noise(64 * 48);
        // Stays below 4, the size of the default palette that WriteGif uses.
        for (auto& pixel : noise) pixel = static_cast<std::uint8_t>(random() % 4);
        images.push_back({0, 0, 64, 48, noise, DISPOSE_DO_NOT, 2, NO_TRANSPARENT_COLOR});
    }
    WriteGif(path, images, 64, 48);
}

// One SIGINT or SIGTERM stops the run between two pictures; a second one
// ends the process at once. Either way the temporary file goes.
TEST_F(MakeCommand, AnInterruptLeavesNothingBehind) {
    const std::string gif = In("noise.gif");
    WriteNoiseGif(gif, 2000);
    // The last case sends two signals. The expected exit code follows from the first one in each
    // list.
    for (const std::vector<int>& signals : {std::vector<int>{SIGINT}, {SIGTERM}, {SIGINT, SIGINT}}) {
        const pid_t pid = Spawn({ZoetrelCommand(), "make", "--force", "--speed", "1", In("out.flc"), gif, "--palette-per-frame"});
        bool started = false;
        // Waits until the temporary file exists, so that the signal arrives during writing and not
        // during start-up. 20000 turns of 500 microseconds give the command at least 10 seconds
        // before the test gives up.
        for (int turn = 0; turn < 20000 && !started; ++turn) {
            for (const auto& entry : fs::directory_iterator(dir_)) started = started || entry.path().filename().string().rfind(".zoetrel-", 0) == 0;
            if (!started) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(started) << "no temporary file appeared";
        for (int signal : signals) kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The process must exit by itself after cleaning up. Being ended by the signal's default
        // action would leave the temporary file in the folder.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // Follows the shell's convention: 130 for SIGINT, which is 2, and 143 for SIGTERM, which
        // is 15.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signals[0]);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"noise.gif"}));
    }
}

// ---- colours ----------------------------------------------------------------------

std::uint8_t Over(int colour, int background, int alpha) { return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255); }

// FLIC has no transparency: RGBA, a palette's tRNS and GIF transparency all
// show the same colour over --background.
TEST_F(MakeCommand, TransparencyIsCompositedOverTheBackground) {
    // Covers both ends as well as the middle: alpha 0 shows the pure background, 255 the pure
    // colour, and the other two a mixture that depends on rounding.
    const int alphas[4] = {0, 128, 255, 40};
    const png::Colour colours[4] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {250, 250, 250}};
    Bytes rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {colours[i][0], colours[i][1], colours[i][2], static_cast<std::uint8_t>(alphas[i])});
    ASSERT_TRUE(png::WriteRgbaPng(In("rgba.png"), rgba.data(), 4, 1));
    const Picture indices = {0, 1, 2, 3};
    // The same colours and alphas as the RGBA file, here as palette entries with one alpha each,
    // so both inputs must give the same result.
    ASSERT_TRUE(png::WriteIndexedPng(In("trns.png"), indices.data(), 4, 1, {colours, colours + 4},
                                     {alphas, alphas + 4}));
    for (const char* input : {"rgba.png", "trns.png"})
        for (const TRGB background : {TRGB{0, 0, 0}, TRGB{0x20, 0x40, 0x60}}) {
            // Room for six hex digits and the terminating zero. This form has no leading #; the
            // GIF case below passes one, and both are accepted.
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", background.red, background.green, background.blue);
            const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), In(input), "--background", hex});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            Bytes expected;
            for (int i = 0; i < 4; ++i)
                expected.insert(expected.end(), {Over(colours[i][0], background.red, alphas[i]), Over(colours[i][1], background.green, alphas[i]),
                                                 Over(colours[i][2], background.blue, alphas[i])});
            EXPECT_EQ(Rgb(PlayFile(In("out.flc")).records.at(0).frame), expected) << input << " over " << hex;
        }
    // A GIF's transparent index and its background disposal show the background too.
    WriteGif(In("t.gif"), {{0, 0, 4, 3, {1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1}, DISPOSE_BACKGROUND, 10, 2},
                           {0, 0, 1, 1, {3}, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR}});
    const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), In("t.gif"), "--background", "#204060"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    const Bytes red = {255, 0, 0}, blue = {0, 0, 255}, back = {0x20, 0x40, 0x60};
    // The first image covers the whole canvas and is disposed to the background, so in the second
    // frame one blue pixel remains and the other eleven show the background. That is why the loop
    // skips pixel 0 for this picture.
    Bytes first, second = blue;
    for (int i = 0; i < 12; ++i) {
        // Each row of the GIF is 1, 2, 2, 1 with 2 transparent, so the outer columns are red and
        // the inner two show the background.
        const Bytes& c = i % 4 == 0 || i % 4 == 3 ? red : back;
        first.insert(first.end(), c.begin(), c.end());
        if (i) second.insert(second.end(), back.begin(), back.end());
    }
    EXPECT_EQ(Rgb(played.records.at(0).frame), first);
    EXPECT_EQ(Rgb(played.records.at(1).frame), second);
}

// The background colour, missing from the global palette, takes a free
// entry (one no picture uses, when the palette is full), and the file's
// colours stay exact.
TEST_F(MakeCommand, AGifBackgroundTakesAFreePaletteEntry) {
    std::vector<GifColorType> full(256);
    // Every entry has green 255, so the background 102030 is not among them, and no entry is
    // empty. The picture uses only indices 0 and 3, which leaves others to be replaced.
    for (int i = 0; i < 256; ++i) full[i] = {static_cast<GifByteType>(i), 255, static_cast<GifByteType>(i)};
    const std::vector<GifColorType> four = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& colours : {full, four}) {
        WriteGif(In("bg.gif"), {{1, 1, 2, 1, {0, 3}, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR}}, 4, 3, colours);
        const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), In("bg.gif"), "--background", "102030"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        Bytes expected;
        for (int i = 0; i < 12; ++i) {
            // The image is 2 x 1 at (1, 1) on a canvas 4 wide, so it covers pixels 5 and 6. The
            // rest of the canvas is never drawn on and must show the background.
            const GifColorType c = i == 5 ? colours[0] : i == 6 ? colours[3] : GifColorType{0x10, 0x20, 0x30};
            expected.insert(expected.end(), {c.Red, c.Green, c.Blue});
        }
        EXPECT_EQ(Rgb(PlayFile(In("out.flc")).records.at(0).frame), expected) << colours.size() << " colours";
    }
}

// 256 colours in all, close together, across two pictures: kept exactly, not quantised.
TEST_F(MakeCommand, PicturesOf256ColoursInAllKeepThemExactly) {
    std::vector<Bytes> inputs;
    for (int picture = 0; picture < 2; ++picture) {
        Bytes rgb;
        for (int i = 0; i < 128; ++i) {
            // Runs from 0 to 255 over the two pictures, 128 values in each. The colour (v, v ^ 1,
            // v) differs for every v, so together they fill a palette exactly, and neighbours are
            // so close that merging any of them would show up in the comparison.
            const int v = picture * 128 + i;
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v ^ 1), static_cast<std::uint8_t>(v)});
        }
        inputs.push_back(rgb);
        ASSERT_TRUE(png::WriteRgbPng(In("p" + std::to_string(picture) + ".png"), rgb.data(), 16, 8));
    }
    const CommandResult result = RunZoetrel({"make", In("out.flc"), In("p0.png"), In("p1.png")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Played played = PlayFile(In("out.flc"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Rgb(played.records.at(i).frame), inputs[i]) << "picture " << i;
}

// A smooth gradient of 16384 colours: nearest colour draws it as flat
// bands about 15 pixels wide; the default dithers them away.
TEST_F(MakeCommand, QuantisedGradientsDoNotBandByDefault) {
    const int width = 256, height = 64;
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(4 * y), 128});
    ASSERT_TRUE(png::WriteRgbPng(In("gradient.png"), rgb.data(), width, height));
    // Gives the average length of a stretch of equal indices along a row. Long stretches mean
    // visible bands; dithering breaks them up.
    auto meanRun = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"make", "--force", In("out.flc"), In("gradient.png")};
        args.insert(args.end(), options.begin(), options.end());
        const CommandResult result = RunZoetrel(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const Picture picture = PlayFile(In("out.flc")).records.at(0).frame.picture;
        int runs = 0;
        // A run starts at the beginning of each row and wherever the index changes. The row test
        // comes first, which also keeps i - 1 from being evaluated at pixel 0.
        for (std::size_t i = 0; i < picture.size(); ++i) runs += i % width == 0 || picture[i] != picture[i - 1];
        return static_cast<double>(picture.size()) / runs;
    };
    // The picture has 16384 pixels, so a mean above 8 means fewer than 2048 runs, or 32 a row. The
    // limit of 3 for the default means more than 5461 runs, about 85 a row.
    EXPECT_GT(meanRun({"--no-dither"}), 8.0);
    EXPECT_LT(meanRun({}), 3.0);
}

// ---- FLIC in, FLIC out ------------------------------------------------------------

std::vector<Frame> FramesRead(const std::string& path, bool& ring, int& delay) {
    TFlicReader reader(path);
    std::vector<Frame> frames;
    while (const TFlicFrame* frame = reader.Next()) {
        // Pixels and palette are copied into a Frame of our own before the reader is asked for the
        // next one.
        Frame copy{{frame->Pixels.begin(), frame->Pixels.end()}, {}};
        std::copy(frame->Palette.begin(), frame->Palette.end(), copy.palette.begin());
        frames.push_back(copy);
    }
    ring = reader.HasRingFrame();
    delay = reader.DelayMs();
    return frames;
}

// A FLIC re-encoded keeps its speed, whether it has a ring frame, every
// picture and palette, and a palette-only change stays one.
TEST_F(MakeCommand, AFlicInputIsReencodedFrameByFrame) {
    Palette first{}, cycled{};
    for (int i = 0; i < 256; ++i) {
        // All channels are multiples of 4, which suits the 6 bits a channel that FLI palettes
        // hold.
        first[i] = {static_cast<std::uint8_t>(4 * (i % 64)), static_cast<std::uint8_t>(4 * (i / 4 % 64)), 8};
        // The same colours moved by one entry. The second frame pairs them with the first picture,
        // which makes it the palette-only change checked at the end.
        cycled[i] = first[(i + 1) % 256];
    }
    const Picture a = Pattern(16, 8, 1, 7), b = Pattern(16, 8, 2, 7);
    for (const bool ring : {false, true}) {
        WriteFrames(In("in.fli"), {.kind = TFlicKind::FLI, .width = 16, .height = 8, .speed = 100, .ringFrame = ring},
                    {{a, first}, {a, cycled}, {b, cycled}});
        const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), In("in.fli")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        bool ringIn = false, ringOut = false;
        int delayIn = 0, delayOut = 0;
        // Both files are read back the same way and compared with each other, so the test covers
        // what the command does and not how the input was written.
        const std::vector<Frame> in = FramesRead(In("in.fli"), ringIn, delayIn), out = FramesRead(In("out.flc"), ringOut, delayOut);
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i].picture, in[i].picture) << "frame " << i;
            EXPECT_EQ(out[i].palette, in[i].palette) << "frame " << i;
        }
        // No loop option is passed, so whether the output has a ring frame must follow from the
        // input in both rounds.
        EXPECT_EQ(ringOut, ring);
        EXPECT_EQ(delayOut, delayIn);
        // Beside its colours, a picture chunk of no change, which other readers need.
        EXPECT_EQ(PlayFile(In("out.flc")).records.at(1).chunkTypes, (std::vector<int>{COLOR_256, DELTA_FLC})) << "the palette-only frame";
    }
}

// ---- the quantiser in-process ----------------------------------------------------

int Threads() {
    // Linux lists one entry here for each thread of the process.
    int count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Quantising starts no thread (libgomp's team spins beside the work), and a
// picture above 4 Mi pixels, where libimagequant 2.17 leaks a block per
// image, is quantised in bands: LeakSanitizer sees nothing.
TEST(MakeQuantiser, RunsOnOneThreadAndLeaksNothingAboveFourMiPixels) {
    // 2049 x 2048 is 4196352 pixels, just 2048 more than 4 Mi, so the banded path is used with
    // little extra work.
    const int width = 2049, height = 2048;
    // Filling with 0xFF makes every pixel opaque; the loop then overwrites the three colour
    // channels and leaves alpha as it is.
    Bytes rgba(static_cast<std::size_t>(width) * height * 4, 0xFF);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i)
        rgba[4 * i] = static_cast<std::uint8_t>(i), rgba[4 * i + 1] = static_cast<std::uint8_t>(i / width), rgba[4 * i + 2] = static_cast<std::uint8_t>(i * 7 >> 4);
    const int before = Threads();
    cli::TColourMap map(0.5f);
    const cli::TRgbaRows rows{rgba.data(), static_cast<std::size_t>(width) * 4, width, height};
    // The order matters: Gather takes in the colours, Settle fixes the palette from them, and only
    // then can Quantised be asked and Map assign indices. With several pictures, all would be
    // gathered before settling.
    map.Gather(rows);
    map.Settle();
    EXPECT_TRUE(map.Quantised());
    Bytes indices(static_cast<std::size_t>(width) * height);
    map.Map(rows, indices.data(), static_cast<std::size_t>(width));
    EXPECT_EQ(Threads(), before);
    // Checks that the bands really share a rich palette; a result using few of the 256 entries
    // would point to colours being lost.
    EXPECT_GT(std::set<std::uint8_t>(indices.begin(), indices.end()).size(), 200u);
}

// ---- colour depths ---------------------------------------------------------------

struct DepthCase {
    // Kept as text because it is passed to the command as an argument and also serves as the name
    // of the test.
    const char* depth;
    int bits[3];  // red, green, blue
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.depth << " bits"; }

// The 8-bit value nearest to `value` among those `bits` bits show (top bits
// repeated, as players widen them), the lower on a tie.
int Nearest(int value, int bits) {
    int best = 0;
    for (int level = 0; level < 1 << bits; ++level) {
        // Fills the low bits with the level's own top bits, so the highest level gives 255: with 5
        // bits, 31 becomes 248 | 7. With 8 bits the second shift yields 0 and the level stays as
        // it is. The shifts need bits between 4 and 8.
        const int shown = level << (8 - bits) | level >> (2 * bits - 8);
        // The strict comparison keeps the lower value on a tie. With 5 bits, 12 lies 4 away from
        // both 8 and 16, and 8 is found first.
        if (std::abs(shown - value) < std::abs(best - value)) best = shown;
    }
    return best;
}

std::vector<std::uint8_t> AsShown(std::vector<std::uint8_t> rgb, const DepthCase& c) {
    // The bytes are in red, green, blue order, so i % 3 picks the channel's number of bits. At
    // depth 16 green gets one more than the others.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(Nearest(rgb[i], c.bits[i % 3]));
    return rgb;
}

// Every frame as RGB, and the file's depth.
std::vector<std::vector<std::uint8_t>> ColourFramesRead(const std::string& path, int& depth) {
    // Accepting colours has to be asked for; FramesRead above opens its files without it because
    // they are palettised.
    TFlicReader reader(path, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
    depth = reader.Depth();
    std::vector<std::vector<std::uint8_t>> frames;
    while (const TFlicFrame* frame = reader.Next()) {
        const std::vector<std::uint8_t> rgba = ToRGBA(*frame);
        std::vector<std::uint8_t> rgb;
        // Copies three bytes out of each group of four and leaves out alpha, so the result
        // compares directly with RGB input.
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        frames.push_back(rgb);
    }
    return frames;
}

// Combines the folder and helpers of MakeCommand with the depth as a parameter. The interface
// class is used because the fixture already has a base derived from Test.
class MakeDepth : public MakeCommand, public ::testing::WithParamInterface<DepthCase> {};

// Every 8-bit value of each channel, and noise of far more than 256 colours:
// each channel comes back as the nearest level the depth shows.
TEST_P(MakeDepth, RgbPicturesKeepTheirColoursToTheNearestLevel) {
    const DepthCase& c = GetParam();
    constexpr int kWidth = 256, kHeight = 3;
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> args = {"make", In("out.flc"), "--depth", c.depth};
    std::mt19937 random(3);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> rgb;
        // Each channel runs through all 256 values in this row. Blue does so too, because 7 is odd
        // and its multiples modulo 256 do not repeat within 256 steps.
        for (int x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x), static_cast<std::uint8_t>(x * 7)});
        // Red and green are noise, and blue holds the frame number, so the three pictures differ
        // from each other. The comma operator keeps the pushes in channel order.
        for (int p = kWidth; p < kWidth * kHeight; ++p) rgb.push_back(static_cast<std::uint8_t>(random())), rgb.push_back(static_cast<std::uint8_t>(random() >> 8)), rgb.push_back(static_cast<std::uint8_t>(i));
        args.push_back(In("rgb" + std::to_string(i) + ".png"));
        ASSERT_TRUE(png::WriteRgbPng(args.back(), rgb.data(), kWidth, kHeight));
        inputs.push_back(rgb);
    }
    const CommandResult result = RunZoetrel(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("3 frames of 256 x 3, " + std::string(c.depth) + " bits per pixel, "), std::string::npos)
        << result.out;
    int depth = 0;
    const std::vector<std::vector<std::uint8_t>> frames = ColourFramesRead(In("out.flc"), depth);
    EXPECT_EQ(depth, std::stoi(c.depth));
    ASSERT_EQ(frames.size(), inputs.size());
    // Compares with the nearest level of the depth, not with the input itself. At depth 24 the two
    // are the same.
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], AsShown(inputs[i], c)) << "frame " << i;

    // Made again from itself, at its own depth: the same pictures.
    const CommandResult again = RunZoetrel({"make", In("again.flc"), In("out.flc"), "--depth", c.depth});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ColourFramesRead(In("again.flc"), depth), frames);
    // Without --depth a colour input is refused, with the way to keep it.
    const CommandResult indexed = RunZoetrel({"make", In("indexed.flc"), In("out.flc")});
    // Exit code 1 and not 2: the options are valid, and it is the input that cannot be kept in a
    // palette.
    EXPECT_EQ(indexed.exitCode, 1);
    EXPECT_NE(indexed.err.find("--depth 15, 16 or 24 keeps its colours"), std::string::npos) << indexed.err;
}

// A GIF of the file's own palette, and one whose second image has a palette
// of its own (composed in colour), both as composed.
TEST_P(MakeDepth, GifFramesKeepTheirColours) {
    const DepthCase& c = GetParam();
    const Picture local = {0, 1, 1, 0, 0, 1};
    WriteGif(In("indexed.gif"), {{0, 0, 4, 3, Picture(12, 1), DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR},
                                 {1, 1, 2, 1, {2, 3}, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR}});
    WriteGif(In("local.gif"), {{0, 0, 4, 3, Picture(12, 1), DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR},
                               {2, 0, 2, 3, local, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR, {{9, 99, 199}, {250, 251, 252}}}});
    const std::vector<std::uint8_t> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    const std::vector<std::uint8_t> other = {9, 99, 199}, white = {250, 251, 252};
    std::vector<std::uint8_t> allRed, indexed, composed;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            allRed.insert(allRed.end(), red.begin(), red.end());
            // The second image is one row of two pixels at (1, 1), with indices 2 and 3: green,
            // then blue.
            const auto& i = y == 1 && x == 1 ? green : y == 1 && x == 2 ? blue : red;
            indexed.insert(indexed.end(), i.begin(), i.end());
            const auto& l = x < 2 ? red : local[y * 2 + x - 2] == 0 ? other : white;
            composed.insert(composed.end(), l.begin(), l.end());
        }
    for (const auto& [gif, second] : {std::pair{"indexed.gif", indexed}, std::pair{"local.gif", composed}}) {
        SCOPED_TRACE(gif);
        const CommandResult result = RunZoetrel({"make", "--force", In("out.flc"), In(gif), "--depth", c.depth});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        int depth = 0;
        // The first frame is pure red, which every depth shows exactly. The local palette needs
        // rounding: at depth 16 its green 99 lies halfway between 97 and 101, and the lower one is
        // expected.
        EXPECT_EQ(ColourFramesRead(In("out.flc"), depth), (std::vector{AsShown(allRed, c), AsShown(second, c)}));
    }
}

// Depth 16 has six bits for green and five for the others. The depth alone is a valid test name
// because it consists of digits.
INSTANTIATE_TEST_SUITE_P(Depths, MakeDepth,
                         ::testing::Values(DepthCase{"15", {5, 5, 5}}, DepthCase{"16", {5, 6, 5}}, DepthCase{"24", {8, 8, 8}}),
                         [](const auto& info) { return std::string(info.param.depth); });

TEST_F(MakeCommand, DepthsThatCannotBeWrittenAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--depth", "16", In("out.fli")}, "needs FLC"},
        {{"--depth", "16", "--fli", In("out.flc")}, "needs FLC"},
        {{"--depth", "12", In("out.flc")}, "8, 15, 16 or 24"},
        {{"--depth", "24", "--palette-per-frame", In("out.flc")}, "keeps the colours"},
        {{"--depth", "15", "--no-dither", In("out.flc")}, "keeps the colours"},
    };
    for (const auto& c : cases) {
        // --demo supplies the pictures, so no input file is needed and the options are the only
        // thing to refuse.
        std::vector<std::string> args = {"make", "--demo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = RunZoetrel(args);
        EXPECT_EQ(result.exitCode, 2) << c.words;
        EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
        // The cases use two output names, so both are checked after each run.
        EXPECT_FALSE(fs::exists(In("out.flc")) || fs::exists(In("out.fli")));
    }
}

}  // namespace
}  // namespace zoetrel::testing
