// Files whose pixels are colours (15, 16 and 24 bits): each chunk type the
// reader applies to them, the pixel layouts, the reader's opt-in, and the
// same files as FFmpeg decodes them, where FFmpeg is installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/RunZoetrel.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::testing {
namespace {

constexpr int kH = 3;
using writer::Bytes;

struct TLayout {
    const char* name;
    std::uint16_t magic, depth;
    TFlicPixels pixels;
};
constexpr TLayout kLayouts[] = {
    {"FLC 15", FLC_MAGIC, 15, TFlicPixels::RGB555},
    {"FLC 16", FLC_MAGIC, 16, TFlicPixels::RGB555},  // as FFmpeg reads them
    {"FLX 16", FLX_MAGIC, 16, TFlicPixels::RGB565},
    {"FLC 24", FLC_MAGIC, 24, TFlicPixels::BGR24},
};

// Pixel number k of a test picture, in the layout's bytes.
Bytes Pixel(const TLayout& layout, int k) {
    const unsigned value = (k * 2654435761u) >> 8;
    if (layout.pixels == TFlicPixels::BGR24)
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16)};
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>((value >> 8) & 0x7F)};
}

Bytes Pixels(const TLayout& layout, int first, int count) {
    Bytes out;
    for (int k = first; k < first + count; ++k) {
        const Bytes p = Pixel(layout, k);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// kW pixels a line, at least 5. Frame by frame: a copy, a run-length picture, a delta, black, BYTE_RUN in
// bytes, DELTA_FLC in pixels, and a palette chunk that changes nothing.
writer::Flic ColourFlic(const TLayout& layout, int kW) {
    const int bpp = BytesPerPixel(layout.pixels);
    writer::Flic flic;
    flic.magic = layout.magic;
    flic.depth = layout.depth;
    flic.width = kW;
    flic.height = kH;
    flic.speed = 40;
    auto frame = [&](std::uint16_t type, Bytes payload) { flic.frames.push_back({{writer::Chunk{type, std::move(payload), {}}}, {}, {}, {}}); };
    frame(DTA_COPY, Pixels(layout, 0, kW * kH));
    Bytes brun;
    for (int y = 0; y < kH; ++y)  // each line: 2 literal pixels, then one pixel 3 times
        brun = Cat({brun, {0, 0xFE}, Pixels(layout, 10 * y, 2), {static_cast<std::uint8_t>(kW - 2)}, Pixel(layout, 10 * y + 5)});
    frame(DTA_BRUN, brun);
    // Line 1 only (skip 1 line): from column 1, 2 literal pixels; then one repeated twice.
    Bytes lc = Cat({{1, 0}, {0xFF, 0xFF}, {2, 0}, {1, 2}, Pixels(layout, 40, 2), {0, 0xFE}, Pixel(layout, 45)});
    frame(DTA_LC, lc);
    frame(BLACK, {});
    Bytes byteRun;  // every line: all its bytes as one literal
    for (int y = 0; y < kH; ++y)
        byteRun = Cat({byteRun, {0, static_cast<std::uint8_t>(-kW * bpp)}, Pixels(layout, 60 + kW * y, kW)});
    frame(BYTE_RUN, byteRun);
    frame(DELTA_FLC, Cat({{1, 0}, {1, 0}, {0, 1}, Pixel(layout, 99)}));
    frame(COLOR_256, {1, 0, 0, 0, 9, 9, 9});
    flic.framesField = static_cast<std::uint16_t>(flic.frames.size());
    return flic;
}

// What each frame shows, pixel k of a picture being the test pixel given.
std::vector<Bytes> ExpectedPictures(const TLayout& layout, int kW) {
    const int bpp = BytesPerPixel(layout.pixels);
    std::vector<Bytes> pictures;
    Bytes picture = Pixels(layout, 0, kW * kH);
    pictures.push_back(picture);
    auto put = [&](int x, int y, const Bytes& p) { std::copy(p.begin(), p.end(), picture.begin() + (y * kW + x) * bpp); };
    for (int y = 0; y < kH; ++y) {
        put(0, y, Pixel(layout, 10 * y));
        put(1, y, Pixel(layout, 10 * y + 1));
        for (int x = 2; x < kW; ++x) put(x, y, Pixel(layout, 10 * y + 5));
    }
    pictures.push_back(picture);
    put(1, 1, Pixel(layout, 40));
    put(2, 1, Pixel(layout, 41));
    put(3, 1, Pixel(layout, 45));
    put(4, 1, Pixel(layout, 45));
    pictures.push_back(picture);
    std::fill(picture.begin(), picture.end(), 0);
    pictures.push_back(picture);
    picture = Pixels(layout, 60, kW * kH);
    pictures.push_back(picture);
    put(0, 0, Pixel(layout, 99));
    pictures.push_back(picture);
    pictures.push_back(picture);
    return pictures;
}

class ColourFiles : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    std::string Save(const writer::Flic& flic) {
        const std::string path = ::testing::TempDir() + "colour_" + std::to_string(::getpid()) + "_" + std::to_string(paths_.size()) + ".flc";
        writer::WriteFile(path, writer::Write(flic));
        paths_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths_;
};

TEST_F(ColourFiles, EveryChunkTypeGivesTheExpectedPixelsInEveryLayout) {
    for (const TLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        constexpr int kOddWidth = 5;
        const std::string path = Save(ColourFlic(layout, kOddWidth));
        TFlicReader reader(path, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        EXPECT_EQ(reader.Pixels(), layout.pixels);
        const std::vector<Bytes> expected = ExpectedPictures(layout, kOddWidth);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const TFlicFrame* frame = reader.Next();
            ASSERT_NE(frame, nullptr) << reader.Refusal().Text();
            EXPECT_EQ(frame->Format, layout.pixels);
            EXPECT_EQ(Bytes(frame->Pixels.begin(), frame->Pixels.end()), expected[i]) << "frame " << i;
        }
        EXPECT_EQ(reader.Next(), nullptr);
        EXPECT_EQ(reader.State(), TFlicReader::TState::AtEnd) << reader.Refusal().Text();
    }
}

TEST_F(ColourFiles, ChannelsWidenSoThatTheBrightestIs255) {
    struct {
        TFlicPixels pixels;
        Bytes bytes;
        TRGB rgb;
    } cases[] = {
        {TFlicPixels::RGB555, {0xFF, 0x7F}, {255, 255, 255}},
        {TFlicPixels::RGB555, {0x1F, 0x00}, {0, 0, 255}},
        {TFlicPixels::RGB555, {0x00, 0x7C}, {255, 0, 0}},
        {TFlicPixels::RGB565, {0xE0, 0x07}, {0, 255, 0}},
        {TFlicPixels::RGB565, {0x20, 0x00}, {0, 4, 0}},
        {TFlicPixels::BGR24, {1, 2, 3}, {3, 2, 1}},
        // One byte, read as one (AddressSanitizer sees a second): its palette's colour, all black here.
        {TFlicPixels::Indexed8, {7}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TFlicFrame frame;
        frame.Format = c.pixels;
        frame.Pixels = c.bytes;
        const std::vector<std::uint8_t> rgba = ToRGBA(frame);
        ASSERT_EQ(rgba.size(), 4u);
        EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{c.rgb.red, c.rgb.green, c.rgb.blue, 255}));
    }
}

// The reason names the depth and what the host that asked reads.
TEST_F(ColourFiles, ARefusedDepthIsNamedWithWhatTheHostReads) {
    struct Case {
        TLayout layout;
        TFlicReader::TAccept accept;
        const char* reason;
    };
    const Case cases[] = {
        {kLayouts[0], TFlicReader::TAccept::Indexed, "unsupported colour depth: 15 bits per pixel (8-bit files only)"},
        {{"FLI 16", FLI_MAGIC, 16, TFlicPixels::RGB555}, TFlicReader::TAccept::Colours,
         "unsupported colour depth: 16 bits per pixel (an FLI file holds 8-bit pixels)"},
        {{"FLC 12", FLC_MAGIC, 12, TFlicPixels::RGB555}, TFlicReader::TAccept::Colours,
         "unsupported colour depth: 12 bits per pixel (8, 15, 16 and 24 bits are read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.name);
        try {
            TFlicReader reader(Save(ColourFlic(c.layout, 5)), TFlicReader::TReadMode::Stream, c.accept);
            ADD_FAILURE() << "opened";
        } catch (const EFlicRefused& e) {
            EXPECT_EQ(e.Refusal.Reason, c.reason);
        }
    }
}

// FFmpeg's frames of the same files, as RGB. Lines of whole 4-byte words:
// FFmpeg reads DTA_COPY rows as if each were padded to a word.
TEST_F(ColourFiles, FFmpegDecodesTheSamePictures) {
    if (RunShell("command -v ffmpeg").exitCode != 0) GTEST_SKIP() << "ffmpeg not installed";
    constexpr int kW = 8;
    for (const TLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = Save(ColourFlic(layout, kW));
        const CommandResult decoded = RunShell("ffmpeg -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        TFlicReader reader(path, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        std::string ours;
        while (const TFlicFrame* frame = reader.Next()) {
            const std::vector<std::uint8_t> rgba = ToRGBA(*frame);
            for (std::size_t i = 0; i < rgba.size(); i += 4) ours.append(reinterpret_cast<const char*>(&rgba[i]), 3);
        }
        EXPECT_EQ(decoded.out.size(), ours.size());
        std::size_t at = 0;
        while (at < ours.size() && at < decoded.out.size() && ours[at] == decoded.out[at]) ++at;
        EXPECT_EQ(at, ours.size()) << "FFmpeg shows other pixels from frame " << at / (kW * kH * 3) << ", pixel "
                                   << at % (kW * kH * 3) / 3;
    }
}

}  // namespace
}  // namespace zoetrel::testing
