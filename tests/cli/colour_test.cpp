// The commands that show files, on files of colour pixels (15, 16 and 24
// bits), hand-made and our writer's: export's pictures exactly the reader's,
// a GIF only while each frame has at most 256 colours, thumbnail's picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "ColourFixture.h"
#include "Exported.h"
#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;
using TPictures = std::vector<std::vector<std::uint8_t>>;

// Runs the export and thumbnail commands on small FLIC files and compares the decoded results with
// the pictures the reader gives for the same file, so the reader is the standard and the tests
// hold no pictures of their own. A file comes either from ColourAnimation, often with its frames
// and header fields changed before writer::Write turns it into bytes, or from TFlicWriter.
// ReaderRgb then gives the expected pictures and ExportedPictures reads the output back. The
// comparisons cover whole lists, so a missing, extra or misplaced frame fails as surely as a wrong
// pixel.
std::string ColourFile(const TColourLayout& layout, std::vector<writer::Chunk> chunks = {}) {
    return TempFile(std::string("colour_") + layout.name + ".flc", writer::Write(ColourAnimation(layout, std::move(chunks))));
}

// Keeps only the pixels of each frame read back, so a wrong frame duration would not fail a
// comparison made with this.
TPictures ExportedPictures(const std::string& out, TFormat format) {
    TPictures pictures;
    for (const anim::TDecodedFrame& frame : ReadExport(out, format).frames) pictures.push_back(frame.rgb);
    return pictures;
}

// Every pixel twice as wide and twice as high.
std::vector<std::uint8_t> Doubled(const std::vector<std::uint8_t>& rgb, int width) {
    std::vector<std::uint8_t> out;
    // `row` is a byte offset that moves on by one source row of width * 3 bytes. Each row is
    // written out twice, and within it each pixel twice, so two pixels A B become A A B B on two
    // rows. The size of `rgb` must be a multiple of width * 3.
    for (std::size_t row = 0; row < rgb.size(); row += width * 3)
        for (int copy = 0; copy < 2; ++copy)
            for (int x = 0; x < width; ++x)
                for (int pixel = 0; pixel < 2; ++pixel) out.insert(out.end(), &rgb[row + x * 3], &rgb[row + x * 3 + 3]);
    return out;
}

// Takes the picture by value and changes that copy, so the reader's picture stays intact for the
// next variant and format.
std::vector<std::uint8_t> Brightened(std::vector<std::uint8_t> rgb, double contrast, int brightness) {
    for (std::uint8_t& channel : rgb) channel = Adjusted(channel, contrast, brightness);
    return rgb;
}

// Unchanged, stretched and adjusted, in each format, from each layout: pixel
// for pixel the reader's pictures (the delta, run-length and black frames
// included), each channel adjusted as a palette entry's would be.
TEST(ColourExportTest, EveryFormatWritesTheReadersPicturesOfEveryLayout) {
    // Each variant pairs extra command options with the function that turns a reader's picture
    // into the one expected. The size 16x10 is tied to the fixture: it matches Doubled only while
    // the fixture's pictures are 8 x 5, so a change of their size must be made here too.
    const struct {
        std::vector<std::string> options;
        std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> expected;
    } variants[] = {
        {{}, [](const auto& rgb) { return rgb; }},
        {{"--size", "16x10"}, [](const auto& rgb) { return Doubled(rgb, kColourWidth); }},
        {{"--contrast", "0.75", "--brightness", "16"}, [](const auto& rgb) { return Brightened(rgb, 0.75, 16); }},
        {{"--contrast", "2.5"}, [](const auto& rgb) { return Brightened(rgb, 2.5, 0); }},
    };
    for (const TColourLayout& layout : kColourLayouts) {
        const std::string file = ColourFile(layout, {{BLACK, {}, {}}});
        const TPictures read = ReaderRgb(file);
        // Stops here if the reader gives too few frames, since two equally short lists would
        // otherwise compare equal below.
        ASSERT_EQ(read.size(), 4u) << layout.name;
        for (const auto& variant : variants)
            for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) {
                SCOPED_TRACE(std::string(layout.name) + " as " + FormatName(format) + " " + ::testing::PrintToString(variant.options));
                const std::string out = OutPath("colour", format);
                std::vector<std::string> args = {"export", file, out, "--format", FormatName(format)};
                args.insert(args.end(), variant.options.begin(), variant.options.end());
                const CommandResult result = RunZoetrel(args);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                TPictures expected;
                for (const std::vector<std::uint8_t>& rgb : read) expected.push_back(variant.expected(rgb));
                // The lists are compared whole for WebP too, although a WebP merges a frame that
                // changes nothing into the one before. Neighbouring pictures of the fixture must
                // therefore differ, also after each adjustment.
                EXPECT_EQ(ExportedPictures(out, format), expected);
                // The output may be a directory of PNG frames or a single file, and remove_all
                // handles both. The next variant uses the same path and must not find old output
                // there.
                fs::remove_all(out);
            }
        fs::remove(file);
    }
}

// 17 x 16 pixels of 272 colours in the third frame: the GIF is refused there,
// naming the file and the frame, and nothing is left, nor is what was there replaced.
TEST(ColourExportTest, AGifOfAFrameWithMoreThan256ColoursIsRefusedAndLeavesNothing) {
    for (const TColourLayout& layout : {kColourLayouts[0], kColourLayouts[3]}) {
        SCOPED_TRACE(layout.name);
        writer::Flic flic = ColourAnimation(layout);
        flic.width = 17;
        flic.height = 16;
        flic.frames.resize(1);
        // The picture size has changed, so the first chunk needs a payload of the new length: 17 *
        // 16 pixels of 2 or 3 bytes, all zero.
        flic.frames[0].chunks[0].payload = writer::Bytes(17 * 16 * BytesPerPixel(layout.pixels), 0);
        // A copy of the first frame, so two frames that fit come before the one that does not. The
        // message counts from 0 and calls that third one frame 2.
        flic.frames.push_back(flic.frames[0]);
        flic.frames.push_back({{{DTA_COPY, {}, {}}}, {}, {}, {}});
        // This reference points into flic.frames, so it is taken after the last push_back; adding
        // a frame later would leave it dangling.
        writer::Bytes& many = flic.frames.back().chunks[0].payload;
        for (int k = 0; k < 17 * 16; ++k) {  // colour k: k's bits spread over the channels
            // The low five bits of k stay in place and the rest move up to bit 10, so all 272
            // words differ. For k = 271 that is 15 | 8 << 10 = 0x200F, stored low byte first as
            // 0x0F, 0x20; with 24 bits the same k gives the bytes 15, 1, 9.
            const unsigned word = (k & 0x1F) | (k >> 5) << 10;
            const writer::Bytes pixel = layout.pixels == TFlicPixels::BGR24
                                            ? writer::Bytes{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), 9}
                                            : writer::Bytes{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
            many.insert(many.end(), pixel.begin(), pixel.end());
        }
        flic.framesField = 3;
        const std::string file = TempFile("colour_many.flc", writer::Write(flic));
        const std::string dir = FreshDir("many");
        fs::create_directories(dir);
        const std::string out = dir + "/many.gif";
        // The first pass starts from an empty directory and must leave it empty. The second puts a
        // file at the output path and allows replacing it, so its old bytes must survive the
        // failed export. Listing the directory also catches a temporary file left under another
        // name.
        for (bool replacing : {false, true}) {
            if (replacing) writer::WriteFile(out, {'k', 'e', 'p', 't'});
            std::vector<std::string> args = {"export", file, out};
            if (replacing) args.push_back("--force");
            const CommandResult result = RunZoetrel(args);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "zoetrel export: " + file +
                                      ": frame 2 has more than 256 colours; a GIF holds 256 a frame: export to PNG or WebP\n");
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, replacing ? std::vector<std::string>{"many.gif"} : std::vector<std::string>{});
            if (replacing) {
                EXPECT_EQ(ReadFileBytes(out), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
            }
        }
        // The same frames as PNG and WebP.
        EXPECT_EQ(RunZoetrel({"export", file, dir + "/many.webp"}).exitCode, 0);
        // The first two frames are equal and the WebP shows them as one, so the reader's three
        // pictures are reduced to two before comparing.
        EXPECT_EQ(ExportedPictures(dir + "/many.webp", TFormat::Webp), WithoutRepeats(ReaderRgb(file)));
        fs::remove_all(dir);
        fs::remove(file);
    }
}

// 16 x 16 pixels of 24 bits: 256 colours in frame 0, 256 others in 1, and
// frame 0's again with a row of 1's in 2: each fits a GIF, not all together.
TEST(ColourExportTest, AGifOfFramesThatEachFitButNotAllTogetherIsExact) {
    auto picture = [](int base, int rowFrom, int rowBase) {
        writer::Bytes pixels;
        for (int k = 0; k < 256; ++k) {
            // A rowFrom of -1 matches no row, as k / 16 runs from 0 to 15. In picture(0, 5, 4096)
            // row 5 holds colours 4176 to 4191, the same pixels as row 5 of the second frame, and
            // the other 240 pixels hold colours from below 256. That frame thus still has exactly
            // 256 colours, with no table entry to spare, while the three frames together have 512.
            const int colour = k / 16 == rowFrom ? rowBase + k : base + k;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8), 77});
        }
        return pixels;
    };
    writer::Flic flic = ColourAnimation(kColourLayouts[3]);
    flic.width = flic.height = 16;
    flic.frames.resize(3);
    const writer::Bytes payloads[] = {picture(0, -1, 0), picture(4096, -1, 0), picture(0, 5, 4096)};
    // Replaces each frame's chunks whole, so nothing of the fixture's own pictures remains, only
    // its layout and header settings.
    for (int i = 0; i < 3; ++i) flic.frames[i].chunks = {{DTA_COPY, payloads[i], {}}};
    flic.framesField = 3;
    const std::string file = TempFile("colour_carried.flc", writer::Write(flic)), out = OutPath("carried", TFormat::Gif);
    const CommandResult result = RunZoetrel({"export", file, out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ExportedPictures(out, TFormat::Gif), ReaderRgb(file));
    fs::remove(out);
    fs::remove(file);
}

// Files our writer made, whose chunks it chose: every format pixel for pixel
// the reader's pictures.
TEST(ColourExportTest, FilesOurWriterMadeExportAsTheReaderShowsThem) {
    for (TFlicPixels pixels : {TFlicPixels::RGB555, TFlicPixels::RGB565, TFlicPixels::BGR24}) {
        SCOPED_TRACE(BytesPerPixel(pixels) * 8);
        const std::string file = TempPath("colour_written.flc");
        {
            // The inner block ends the writer's life before the file is read. At 40 x 6 a picture
            // has 240 pixels, so no frame can pass the 256 colours of a GIF, however random its
            // bytes.
            TFlicWriter writer(file, {.kind = TFlicKind::FLC, .width = 40, .height = 6, .speed = 30, .pixels = pixels});
            std::vector<std::uint8_t> picture(40 * 6 * BytesPerPixel(pixels));
            std::uint32_t state = 7;
            for (int frame = 0; frame < 4; ++frame) {
                // The first frame is filled completely; each later one keeps the picture before it
                // and changes nine bytes from a third of the way in. With 24 bits that is byte 240
                // of 720, three whole pixels at the start of row 2; with 2 bytes a pixel it is
                // byte 160 of 480, four pixels and the low byte of a fifth.
                const std::size_t first = frame == 0 ? 0 : picture.size() / 3, count = frame == 0 ? picture.size() : 9;
                // The fixed seed makes the same bytes on every run. The 32-bit state wraps on
                // overflow and bits 16 to 23 are used: from 7 the state becomes 3429651764, which
                // gives the byte 108.
                for (std::size_t at = first; at < first + count; ++at)
                    picture[at] = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
                // A 15-bit pixel leaves the top bit of its word unused. The words are stored low
                // byte first, so that bit is the highest one of each odd byte.
                if (pixels == TFlicPixels::RGB555)
                    for (std::size_t at = 1; at < picture.size(); at += 2) picture[at] &= 0x7F;
                writer.AddColourFrame(picture);
            }
            writer.Finish();
        }
        const TPictures read = ReaderRgb(file);
        ASSERT_EQ(read.size(), 4u);
        for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) {
            const std::string out = OutPath("written", format);
            // No --format is given here, so the output path alone must lead the command to the
            // right format.
            ASSERT_EQ(RunZoetrel({"export", file, out}).exitCode, 0) << FormatName(format);
            EXPECT_EQ(ExportedPictures(out, format), read) << FormatName(format);
            fs::remove_all(out);
        }
        fs::remove(file);
    }
}

// The first frame that is not wholly black, as the reader converts it.
TEST(ColourThumbnailTest, AColourFileGivesItsFirstPictureThatIsNotBlack) {
    for (const TColourLayout& layout : kColourLayouts) {
        SCOPED_TRACE(layout.name);
        writer::Flic flic = ColourAnimation(layout);
        const writer::Frame black{{{BLACK, {}, {}}}, {}, {}, {}};
        // The black frame goes in front, so the expected thumbnail is the reader's picture 1 and
        // not 0. The frame count in the header is a separate field and is brought into line
        // afterwards.
        flic.frames.insert(flic.frames.begin(), black);
        flic.framesField = static_cast<std::uint16_t>(flic.frames.size());
        const std::string file = TempFile("colour_thumb.flc", writer::Write(flic)), png = TempPath("colour_thumb.png");
        const CommandResult result = RunZoetrel({"thumbnail", "-s", "64", file, png});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        int width = 0, height = 0;
        // ReadPngRgb also fills in width and height, so it has to run before they are checked. The
        // expected size is the picture's own: -s 64 does not enlarge a smaller picture.
        EXPECT_EQ(ReadPngRgb(png, width, height), ReaderRgb(file)[1]);
        EXPECT_EQ(width, kColourWidth);
        EXPECT_EQ(height, kColourHeight);
        fs::remove(file);
        fs::remove(png);
    }
}

}  // namespace
}  // namespace zoetrel::testing
