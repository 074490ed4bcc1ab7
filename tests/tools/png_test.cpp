// PNG pictures written by tools/png read back to the same pixels; files that
// are no PNG, or are cut short, are refused with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "png/RgbPng.h"

namespace zoetrel::png {
namespace {

// The process id keeps test processes running at the same time apart. The same name gives the same
// path throughout one process, so a test can ask again for a path it used before.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "zoetrel_png_" + std::to_string(::getpid()) + "_" + name;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The values stay
// below `distinct`: 5 gives 0 to 4, which suits a palette of five colours.
std::vector<std::uint8_t> Random(std::size_t size, unsigned seed, int distinct = 256) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % distinct);
    return bytes;
}

TEST(PngRoundTrip, RgbPicturesReadBackAsOpaqueRgba) {
    const int width = 37, height = 5;
    const std::vector<std::uint8_t> rgb = Random(width * height * 3, 1);
    const std::string path = TempPath("rgb.png");
    ASSERT_TRUE(WriteRgbPng(path, rgb.data(), width, height));
    const Picture picture = ReadPng(path, 16384);
    EXPECT_FALSE(picture.indexed);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // Three bytes a pixel become four: 37 x 5 = 185 pixels, so 555 bytes written and 740 read. The
    // size must be asserted first, as the loop indexes up to the last pixel.
    ASSERT_EQ(picture.pixels.size(), rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        ASSERT_EQ(picture.pixels[4 * i], rgb[3 * i]) << "pixel " << i;
        ASSERT_EQ(picture.pixels[4 * i + 1], rgb[3 * i + 1]) << "pixel " << i;
        ASSERT_EQ(picture.pixels[4 * i + 2], rgb[3 * i + 2]) << "pixel " << i;
        ASSERT_EQ(picture.pixels[4 * i + 3], 0xFF) << "pixel " << i;
    }
    std::filesystem::remove(path);
}

TEST(PngRoundTrip, NothingIsWrittenOfAnEmptyPictureOrIntoAMissingFolder) {
    // Enough data for 3 x 2 pixels, so the first refusal comes from the width of 0 and the second
    // from the folder, not from a short buffer.
    const std::uint8_t rgb[2 * 3 * 3] = {};
    EXPECT_FALSE(WriteRgbPng(TempPath("empty.png"), rgb, 0, 2));
    EXPECT_FALSE(WriteRgbPng("/nonexistent-dir/x.png", rgb, 3, 2));
    EXPECT_FALSE(std::filesystem::exists(TempPath("empty.png")));
}

TEST(PngRoundTrip, PalettisedPicturesKeepTheirIndicesAndPalette) {
    const int width = 9, height = 4;
    // The fifth argument of the picture's data is its range: indices 0 to 4, each with an entry in
    // the five-colour palette below.
    const std::vector<std::uint8_t> indices = Random(width * height, 2, 5);
    const std::vector<Colour> palette = {{1, 2, 3}, {250, 0, 7}, {0, 0, 0}, {9, 9, 9}, {255, 255, 255}};
    const std::string path = TempPath("indexed.png");
    ASSERT_TRUE(WriteIndexedPng(path, indices.data(), width, height, palette));
    const Picture picture = ReadPng(path, 16384);
    EXPECT_TRUE(picture.indexed);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.pixels, indices);
    EXPECT_EQ(picture.palette, palette);
    std::filesystem::remove(path);
}

TEST(PngRoundTrip, TransparencyReadsBackAsWritten) {
    const std::vector<std::uint8_t> indices = {0, 1, 2, 1};
    const std::string indexed = TempPath("trns.png"), rgba = TempPath("rgba.png");
    // Two alpha values for three colours: PNG lets the list stop early, and the colours after it
    // are opaque. The reader must give the two back as stored, not padded to the palette's size.
    ASSERT_TRUE(WriteIndexedPng(indexed, indices.data(), 2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 128}));
    const Picture palettised = ReadPng(indexed, 16384);
    EXPECT_EQ(palettised.alpha, (std::vector<std::uint8_t>{0, 128}));
    // Alphas of 0, 77 and 255 over distinct colours: the colour under a fully transparent pixel
    // must survive too, so neither side may multiply by alpha or blank it.
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 77, 7, 8, 9, 255};
    ASSERT_TRUE(WriteRgbaPng(rgba, pixels.data(), 3, 1));
    EXPECT_EQ(ReadPng(rgba, 16384).pixels, pixels);
    for (const std::string& path : {indexed, rgba}) std::filesystem::remove(path);
}

// The header is judged from its bytes alone, before libpng is asked for anything.
TEST(PngHeader, IsReadWithoutDecoding) {
    const std::string path = TempPath("header.png");
    const std::vector<std::uint8_t> rgb = Random(5 * 3 * 3, 4);
    ASSERT_TRUE(WriteRgbPng(path, rgb.data(), 5, 3));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    const Header header = ReadPngHeader(bytes.data(), bytes.size());
    EXPECT_EQ(header.width, 5);
    EXPECT_EQ(header.height, 3);
    EXPECT_FALSE(header.indexed);
    std::vector<std::uint8_t> zeroWidth = bytes, notIhdr = bytes, huge = bytes;
    // A PNG starts with 8 signature bytes, then the first chunk's length at 8, its type at 12, the
    // width at 16 and the height at 20, each number four bytes with the highest first.
    std::fill_n(zeroWidth.begin() + 16, 4, 0);
    // Width bytes 00 00 20 05 make 8197 and height bytes 00 00 20 03 make 8195, both below the
    // limit of 16384 passed later, so the side limit is not what refuses them.
    huge[18] = huge[22] = 0x20;  // 8192 x 8192 over the data of 5 x 3
    notIhdr[12] = 'X';
    // Seven bytes are one short of the signature; 24 end just after the height, before the rest of
    // the header. The other two keep their full length and differ from the good file in the header
    // alone.
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {{{bytes.begin(), bytes.begin() + 7}, "not a PNG picture"},
                 {{bytes.begin(), bytes.begin() + 24}, "the file ends inside its header"},
                 {notIhdr, "does not start with its IHDR header"},
                 {zeroWidth, "its header claims 0 x 3 pixels"}};
    for (const auto& c : cases) {
        try {
            ReadPngHeader(c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << c.reason << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A file that ends inside the CRC after its header is walked no further than its end.
    EXPECT_THROW(DecodePng(bytes.data(), 31, 16384), std::runtime_error);
    // A header within the caps over too little data is refused before its rows are made.
    try {
        // The file was written for 45 bytes of RGB, while this size needs over 201 million. The
        // changed header no longer matches its CRC either, so the message is checked to tell which
        // test refused it.
        DecodePng(huge.data(), huge.size(), 16384);
        ADD_FAILURE() << "a picture its data cannot fill was decoded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bytes of picture data cannot fill 8197 x 8195 pixels"), std::string::npos)
            << e.what();
    }
}

TEST(PngRefusals, NameTheReason) {
    const std::string notPng = TempPath("text.png"), cut = TempPath("cut.png"), big = TempPath("big.png");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(notPng) << "hello, this is text";
    const std::vector<std::uint8_t> rgb = Random(64 * 64 * 3, 3);
    ASSERT_TRUE(WriteRgbPng(cut, rgb.data(), 64, 64));
    // Noise hardly compresses, so half the file still has its whole header and breaks off in the
    // pixel data: it gets past the signature and fails while decoding.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    // This one stays whole. It is refused for its limit alone, 63 against a side of 64.
    ASSERT_TRUE(WriteRgbPng(big, rgb.data(), 64, 64));
    const struct {
        std::string path;
        int maxSide;
        const char* reason;
    } cases[] = {{notPng, 16384, "not a PNG"}, {cut, 16384, "unreadable PNG"}, {big, 63, "unreadable PNG"},
                 {TempPath("missing.png"), 16384, "No such file"}};
    for (const auto& c : cases) {
        try {
            ReadPng(c.path, c.maxSide);
            ADD_FAILURE() << c.path << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.path << ": " << e.what();
        }
    }
    for (const std::string& path : {notPng, cut, big}) std::filesystem::remove(path);
}

}  // namespace
}  // namespace zoetrel::png
