// Colour files our writer makes, decoded by FFmpeg as a black box, show the
// same pixels frame for frame as our reader shows (FFmpeg gives the ring
// frame too, picture 0 again). FFmpeg's own pixel formats for the three
// depths are compared byte for byte, so no conversion stands between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::interop {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct ColourCase {
    const char* name;
    TFlicPixels pixels;
    const char* ffmpegFormat;
    int width;  // rows of whole 4-byte words get DTA_COPY, the others DTA_BRUN
};

constexpr int kHeight = 11;

// A pixel of colour (r, g, b), 0..255 each, in the file's layout.
void PutPixel(Bytes& out, TFlicPixels pixels, int r, int g, int b) {
    if (pixels == TFlicPixels::BGR24) {
        out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r)});
        return;
    }
    const int value = pixels == TFlicPixels::RGB565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

// Noise, a bar moving over a gradient (runs and literals in deltas), one
// pixel changed, no change, black, a flat colour.
std::vector<Bytes> Frames(TFlicPixels pixels, int width) {
    std::mt19937 random(7);
    std::vector<Bytes> frames(1);
    for (int i = 0; i < width * kHeight; ++i)
        PutPixel(frames[0], pixels, static_cast<int>(random() & 255), static_cast<int>(random() & 255), static_cast<int>(random() & 255));
    for (int bar = 0; bar < 3; ++bar) {
        Bytes picture;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < width; ++x)
                x == bar + 1 || x == bar + 2 ? PutPixel(picture, pixels, 250, 40, 10) : PutPixel(picture, pixels, x * 20 % 256, y * 20 % 256, 128);
        frames.push_back(picture);
    }
    Bytes changed = frames.back();
    changed[changed.size() / 3] ^= 0x0C;
    frames.push_back(changed);
    frames.push_back(changed);
    frames.push_back(Bytes(changed.size(), 0));
    Bytes flat;
    for (int i = 0; i < width * kHeight; ++i) PutPixel(flat, pixels, 0, 200, 100);
    frames.push_back(flat);
    return frames;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ColourInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        dir_ = fs::path(::testing::TempDir()) / ("zoetrel_colour_interop_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ColourInterop, FFmpegShowsWhatOurReaderShowsFrameForFrame) {
    const ColourCase cases[] = {
        {"15-bit, 6 wide", TFlicPixels::RGB555, "rgb555le", 6}, {"15-bit, 7 wide", TFlicPixels::RGB555, "rgb555le", 7},
        {"16-bit, 6 wide", TFlicPixels::RGB565, "rgb565le", 6}, {"16-bit, 5 wide", TFlicPixels::RGB565, "rgb565le", 5},
        {"24-bit, 4 wide", TFlicPixels::BGR24, "bgr24", 4},     {"24-bit, 7 wide", TFlicPixels::BGR24, "bgr24", 7},
        // Changes more than 255 pixels into a line: skips of packets with no pixels.
        {"15-bit, 600 wide", TFlicPixels::RGB555, "rgb555le", 600}, {"24-bit, 600 wide", TFlicPixels::BGR24, "bgr24", 600},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (std::to_string(c.width) + c.ffmpegFormat + ".flc");
        const std::vector<Bytes> frames = Frames(c.pixels, c.width);
        TFlicWriter writer(file, {.width = c.width, .height = kHeight, .speed = 40, .pixels = c.pixels});
        for (const Bytes& frame : frames) writer.AddColourFrame(frame);
        writer.Finish();

        Bytes ours;
        TFlicReader reader(file, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        for (const Bytes& frame : frames) {
            const TFlicFrame* shown = reader.Next();
            ASSERT_NE(shown, nullptr);
            ASSERT_EQ(Bytes(shown->Pixels.begin(), shown->Pixels.end()), frame) << "our reader, frame " << shown->Index;
            ours.insert(ours.end(), frame.begin(), frame.end());
        }
        ours.insert(ours.end(), frames[0].begin(), frames[0].end());

        const fs::path raw = file.string() + ".raw";
        const std::string command = "ffmpeg -nostdin -v error -y -i '" + file.string() + "' -f rawvideo -pix_fmt " +
                                    c.ffmpegFormat + " -fps_mode passthrough '" + raw.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes theirs = ReadAll(raw);
        EXPECT_EQ(theirs.size(), ours.size());
        std::size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        EXPECT_EQ(at, ours.size()) << "FFmpeg shows other pixels from frame " << at / frames[0].size() << ", byte "
                                   << at % frames[0].size();
    }
}

}  // namespace
}  // namespace zoetrel::interop
