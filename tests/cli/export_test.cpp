// zoetrel export against the corpus: every frame of every well-formed file,
// as PNG pictures, as a GIF and as a WebP, read back as its expected picture;
// and what its options do to the frames, their colours and their timing.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "Exported.h"
#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

// One parameter of the corpus suite: a well-formed corpus file paired with one output format. It
// holds the expectation by value, so a test does not depend on the list that LoadCorpus handed
// out.
struct ExportCase {
    Expected expected;
    TFormat format;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExportCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.expected.file << " as " << FormatName(c.format); }

// Runs while the tests are being registered, before a test body does. With no corpus the list is
// empty, so the suite gets no tests instead of failing ones.
std::vector<ExportCase> ExportCases() {
    std::vector<ExportCase> cases;
    if (CorpusDir().empty()) return cases;
    for (const Expected& expected : LoadCorpus())
        if (expected.open == "ok")
            for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) cases.push_back({expected, format});
    return cases;
}

// GoogleTest takes letters, digits and underscores in a test name and insists that names differ,
// so EOS_TEST.FLC becomes EOS_TEST_FLC_ plus the format. The format keeps a file's three cases
// apart, but two corpus files that differ in punctuation alone would collide. The test bodies also
// use this name for their output.
std::string CaseName(const ::testing::TestParamInfo<ExportCase>& info) {
    std::string name;
    // The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can
    // be.
    for (char c : info.param.expected.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + FormatName(info.param.format);
}

// Digests the RGB bytes alone. Neither delay nor size enters the hash, so callers that care about
// those compare them separately.
std::vector<std::string> Hashes(const std::vector<anim::TDecodedFrame>& frames) {
    std::vector<std::string> hashes;
    for (const anim::TDecodedFrame& frame : frames) hashes.push_back(Sha256Hex(frame.rgb.data(), frame.rgb.size()));
    return hashes;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function and not the
// calling test, which therefore still goes on to remove its output. The size is compared first, as
// the same bytes could also be a picture of another shape.
void ExpectPictures(const TExported& exported, TFormat format, const Expected& expected,
                    const std::vector<std::string>& hashes) {
    ASSERT_EQ(exported.width, expected.width);
    ASSERT_EQ(exported.height, expected.height);
    // A WebP may hold a run of equal pictures as one longer frame, so runs are collapsed on both
    // sides: 0 0 1 and 0 1 count as the same. The order of the pictures is still compared, the
    // number of repeats is not.
    if (format == TFormat::Webp) {
        EXPECT_EQ(WithoutRepeats(Hashes(exported.frames)), WithoutRepeats(hashes));
        return;
    }
    const std::vector<std::string> got = Hashes(exported.frames);
    // Must stop here on a mismatch: the loop runs to got.size() and would read past the end of a
    // shorter hashes.
    ASSERT_EQ(got.size(), hashes.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], hashes[i]) << "frame " << i;
}

class ExportCorpusTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportCorpusTest, EveryFrameMatchesItsExpectedPicture) {
    const ExportCase& c = GetParam();
    // The 0 fills the index field of TestParamInfo, which CaseName does not read. Building the
    // output name from the case keeps the cases from writing over each other.
    const std::string out = OutPath(CaseName({c, 0}), c.format);
    const CommandResult result = RunZoetrel({"export", c.expected.path, out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const TExported exported = ReadExport(out, c.format);
    ExpectPictures(exported, c.format, c.expected, c.expected.framesSha256);
    // A folder of PNG frames has no loop flag to read, and with a single frame there is nothing to
    // repeat. Otherwise the exported animation has to loop exactly when the corpus entry has a
    // ring frame.
    if (c.format != TFormat::Png && exported.frames.size() > 1) {
        EXPECT_EQ(exported.loopsForever, c.expected.ring);
    }
    fs::remove_all(out);
}

// Through the ring frame (or record 0 in its place) and round again.
TEST_P(ExportCorpusTest, ALoopingRunMatchesItsExpectedPictures) {
    const ExportCase& c = GetParam();
    // The suffix keeps this output apart from that of EveryFrameMatchesItsExpectedPicture, which
    // has the same case name.
    const std::string out = OutPath(CaseName({c, 0}) + "_loop", c.format);
    // The run is as long as the list of expected hashes, so the frame counts can be compared one
    // to one for PNG and GIF.
    const int frames = static_cast<int>(c.expected.loopSha256.size());
    const CommandResult result = RunZoetrel({"export", c.expected.path, out, "--loop", "--frames", std::to_string(frames)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectPictures(ReadExport(out, c.format), c.format, c.expected, c.expected.loopSha256);
    fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExportCorpusTest, ::testing::ValuesIn(ExportCases()), CaseName);
// Without this GoogleTest reports a parameterized suite that ended up with no parameters as a
// failure, which is what a checkout without the corpus would give.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExportCorpusTest);

// --format wins; else OUT's extension decides; else PNG frames in a folder.
TEST(ExportTest, TheFormatComesFromTheOptionElseFromOutsName) {
    const std::string file = NumberedFile("export_format.flc", 3);
    // The rows cover an extension in capitals, a name without one, and options that contradict the
    // name: with --format png, anim.gif becomes a folder.
    const struct {
        std::vector<std::string> options;
        std::string name;
        std::string magic;  // the file's first bytes; empty: a folder of frames
    } cases[] = {
        {{}, "anim.gif", "GIF89a"},        {{}, "anim.WEBP", "RIFF"},
        {{}, "frames", ""},                {{"--format", "gif"}, "anim.out", "GIF89a"},
        {{"--format", "webp"}, "anim.gif", "RIFF"}, {{"--format", "png"}, "anim.gif", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = fs::path(FreshDir("format")) / c.name;
        // The export does not make the parent folder of a GIF or WebP for itself, so it has to
        // exist beforehand.
        fs::create_directories(out.parent_path());
        std::vector<std::string> args = {"export", file, out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandResult result = RunZoetrel(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        if (c.magic.empty()) {
            // Frames are numbered from 0, so the third and last of the three is frame-00002.png.
            EXPECT_TRUE(fs::exists(out / "frame-00002.png"));
        } else {
            const std::vector<std::uint8_t> bytes = ReadFileBytes(out.string());
            // The minimum keeps the range inside a file shorter than the magic; such a file then
            // fails the comparison instead of being read past its end.
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), c.magic.size())), c.magic);
        }
        fs::remove_all(out.parent_path());
    }
    // An unknown format is a usage error and exits with 2, apart from the 1 given for a file that
    // cannot be exported.
    EXPECT_EQ(RunZoetrel({"export", "--format", "bmp", file, "x"}).exitCode, 2);
}

TEST(ExportTest, LoopingFramesAndSizeShapeTheOutput) {
    // 73x35 is no whole multiple of 8x4, so the scaling is uneven. Each picture is a single
    // colour, so the expected pixels do not depend on which source pixel is chosen.
    const std::string file = NumberedFile("export_shape.flc", 4, true, 8, 4);
    for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) {
        SCOPED_TRACE(FormatName(format));
        const std::string out = OutPath("shape", format);
        const CommandResult result =
            RunZoetrel({"export", file, out, "--format", FormatName(format), "--loop", "--frames", "11", "--size", "73x35"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const TExported exported = ReadExport(out, format);
        EXPECT_EQ(exported.width, 73);
        EXPECT_EQ(exported.height, 35);
        // Records 0 1 2 3, the ring frame showing 0 again, 1 2 3, 0 1 2: every pixel the record's index.
        const int records[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
        std::vector<std::string> expected;
        for (int record : records) {
            std::vector<std::uint8_t> rgb;
            // Record 2, for example, is 73 * 35 pixels of (2, 253, 7), or 7665 bytes.
            for (int i = 0; i < 73 * 35; ++i) rgb.insert(rgb.end(), {std::uint8_t(record), std::uint8_t(255 - record), 7});
            expected.push_back(Sha256Hex(rgb.data(), rgb.size()));
        }
        // No two neighbours in records are equal, so dropping repeats removes nothing from the
        // expected side: all eleven pictures must still turn up in order.
        if (format == TFormat::Webp) EXPECT_EQ(WithoutRepeats(Hashes(exported.frames)), WithoutRepeats(expected));
        else EXPECT_EQ(Hashes(exported.frames), expected);
        fs::remove_all(out);
    }
}

TEST(ExportTest, ContrastAndBrightnessChangeTheColoursAsThePlayerShowsThem) {
    const struct {
        double contrast;
        int brightness;
    } cases[] = {{0.75, 16}, {1.5, 0}, {0.5, 200}, {0.0, 3}};
    // Records 0..5 in the numbered palette: (k, 255 - k, 7).
    const std::string file = NumberedFile("export_colours.flc", 6, false, 5, 3);
    for (const auto& c : cases)
        for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) {
            SCOPED_TRACE(std::string(FormatName(format)) + " contrast " + std::to_string(c.contrast));
            const std::string out = OutPath("colours", format);
            // std::to_string writes six decimals, such as 0.750000, which is exact for the
            // contrasts in the table.
            const CommandResult result = RunZoetrel({"export", file, out, "--format", FormatName(format), "--contrast",
                                                     std::to_string(c.contrast), "--brightness", std::to_string(c.brightness)});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const TExported exported = ReadExport(out, format);
            ASSERT_FALSE(exported.frames.empty());
            for (std::size_t k = 0; k < exported.frames.size(); ++k) {
                const std::vector<std::uint8_t>& rgb = exported.frames[k].rgb;
                // 5 x 3 pixels of three bytes are 45. The check comes before the first pixel is
                // read below, and that pixel stands for the whole picture because it is one
                // colour.
                ASSERT_EQ(rgb.size(), 5u * 3 * 3);
                // Frame k shows record k as long as none were merged. A WebP with fewer than six
                // frames has lost that match, so its frames are skipped instead of being compared
                // with the wrong record.
                const int record = format == TFormat::Webp && exported.frames.size() < 6 ? -1 : static_cast<int>(k);
                if (record < 0) continue;  // merged: its own test covers the order
                EXPECT_EQ(rgb[0], Adjusted(record, c.contrast, c.brightness)) << "frame " << k;
                EXPECT_EQ(rgb[1], Adjusted(255 - record, c.contrast, c.brightness)) << "frame " << k;
                EXPECT_EQ(rgb[2], Adjusted(7, c.contrast, c.brightness)) << "frame " << k;
            }
            fs::remove_all(out);
        }
}

// A file's delays: the GIF in hundredths with each remainder carried, the WebP in milliseconds.
TEST(ExportTest, DelaysFollowTheSpeedAndTheGifCarriesItsRemainders) {
    const std::string dir = FreshDir("delays");
    fs::create_directories(dir);
    std::vector<std::uint8_t> pictures[7];
    // Each 3 x 2 picture is filled with its own index, and the palette gives each index its own
    // red. Neighbours therefore differ, and the WebP keeps seven frames with seven delays.
    for (int i = 0; i < 7; ++i) pictures[i].assign(6, static_cast<std::uint8_t>(i));
    TRGB palette[256];
    for (int k = 0; k < 256; ++k) palette[k] = {static_cast<std::uint8_t>(k), 0, 0};
    const std::string file = dir + "/speed33.flc";
    {
        TFlicWriter writer(file, {.kind = TFlicKind::FLC, .width = 3, .height = 2, .speed = 33, .ringFrame = false});
        for (const auto& picture : pictures) writer.AddFrame(picture, palette);
        writer.Finish();
    }
    ASSERT_EQ(RunZoetrel({"export", file, dir + "/a.gif"}).exitCode, 0);
    ASSERT_EQ(RunZoetrel({"export", file, dir + "/a.webp"}).exitCode, 0);
    std::vector<int> gif, webp;
    for (const auto& frame : ReadExport(dir + "/a.gif", TFormat::Gif).frames) gif.push_back(frame.delayMs);
    for (const auto& frame : ReadExport(dir + "/a.webp", TFormat::Webp).frames) webp.push_back(frame.delayMs);
    // 33 66 99 132 165 198 231 ms round to 3 7 10 13 17 20 23 hundredths.
    EXPECT_EQ(gif, (std::vector<int>{30, 40, 30, 30, 40, 30, 30}));
    EXPECT_EQ(webp, (std::vector<int>(7, 33)));
    fs::remove_all(dir);
}

// Every frame before the damage is written, then the file, record, offset and
// reason; damaged before its first frame, a file leaves nothing.
TEST(ExportTest, ADamagedFileGivesEveryFrameBeforeTheDamageThenSaysWhereAndExitsOne) {
    const writer::Bytes whole = writer::Write(NumberedFlic(6, false, 8, 4));
    // Sizes in bytes. A later record is a 16-byte frame header, a 6-byte chunk header and 8 x 4
    // pixels, 54 in all. The first counts from the start of the file: the 128-byte header, then a
    // record that also holds a colour chunk with 256 RGB entries, ending at 960. Changing the
    // picture size or the palette of the numbered file means changing these sums.
    const std::size_t record = 16 + 6 + 32, firstRecord = 128 + 16 + 6 + 4 + 256 * 3 + 6 + 32;
    const struct {
        std::size_t size;
        int record, frames;
    } cases[] = {{whole.size() - record - 10, 4, 4}, {firstRecord - 20, 0, 0}};
    for (const auto& c : cases)
        for (TFormat format : {TFormat::Png, TFormat::Gif, TFormat::Webp}) {
            SCOPED_TRACE(std::string(FormatName(format)) + ", record " + std::to_string(c.record));
            const std::string file = TempFile("export_cut.flc", writer::Bytes(whole.begin(), whole.begin() + c.size));
            const std::string out = OutPath("cut", format);
            const CommandResult result = RunZoetrel({"export", file, out, "--format", FormatName(format)});
            EXPECT_EQ(result.exitCode, 1);
            // Searching with rfind from position 0 is a test for a prefix. The offset and the
            // reason after it are left open here.
            EXPECT_EQ(result.err.rfind("zoetrel export: " + file + ": frame record " + std::to_string(c.record) + " at offset ", 0), 0u)
                << result.err;
            EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
            if (c.frames == 0) {
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            const TExported exported = ReadExport(out, format);
            // The surviving pictures all differ, so the exact count holds for WebP too. It has to
            // be settled before the loop indexes the frames.
            ASSERT_EQ(exported.frames.size(), static_cast<std::size_t>(c.frames));
            for (int i = 0; i < c.frames; ++i) EXPECT_EQ(exported.frames[i].rgb[0], i) << "frame " << i;
            fs::remove_all(out);
        }
}

TEST(ExportTest, ACorpusFileCutShortGivesItsGoodFrames) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    const std::vector<std::uint8_t> whole = ReadFileBytes(CorpusDir() + "/EOS_TEST.FLC");
    // Guards the copy below, which takes the first 100000 bytes unchecked.
    ASSERT_GT(whole.size(), 100000u);
    const std::string file = TempFile("trunc_late.flc", writer::Bytes(whole.begin(), whole.begin() + 100000));
    const std::string out = OutPath("trunc_late", TFormat::Gif);
    const CommandResult result = RunZoetrel({"export", file, out});
    EXPECT_EQ(result.exitCode, 1);
    // The payload begins at 99860 and needs 2348 bytes, but only 140 are left before the cut.
    // Records 0 to 34 are complete, which makes the 35 frames expected below.
    EXPECT_EQ(result.err, "zoetrel export: " + file +
                              ": frame record 35 at offset 99860: the file ends at offset 100000, inside a 2348-byte chunk payload\n");
    EXPECT_EQ(ReadExport(out, TFormat::Gif).frames.size(), 35u);
    fs::remove_all(out);
}

TEST(ExportTest, ADashReadsStandardInput) {
    const std::string file = NumberedFile("export_stdin.flc", 5);
    const std::string piped = OutPath("stdin", TFormat::Gif), named = OutPath("named", TFormat::Gif);
    // Standard input has no name to go by, yet the result must equal the export of the named file
    // byte for byte.
    const CommandResult result = RunShell(Quoted(ZoetrelCommand()) + " export - " + Quoted(piped) + " < " + Quoted(file));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(RunZoetrel({"export", file, named}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(piped), ReadFileBytes(named));
    // The shell joins the quoted path and the bare .2.gif into one argument. Empty input is
    // refused, and the message names the file as the dash that was given.
    const CommandResult empty = RunShell(Quoted(ZoetrelCommand()) + " export - " + Quoted(piped) + ".2.gif < /dev/null");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err.rfind("zoetrel export: -: ", 0), 0u) << empty.err;
    fs::remove(piped);
    fs::remove(named);
}

// zlib's header says how hard its encoder tried: 0 fastest, 2 default, 3 smallest.
int PngCompressionLevel(const std::vector<std::uint8_t>& png) {
    // A chunk takes 12 bytes besides its data: length, type and checksum. The condition thus
    // covers every index read in the body, up to at + 9.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The length is big-endian. Only the top byte needs widening, since shifting it by 24 as
        // an int could overflow; the others fit.
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT" && length >= 2) return png[at + 9] >> 6;
        at += 12 + length;
    }
    return -1;
}

TEST(ExportTest, PngFramesAreCompressedForSpeedUnlessTheSmallestAreAsked) {
    const std::string file = NumberedFile("export_level.flc", 2, true, 64, 64);
    const struct {
        std::vector<std::string> options;
        int level;
    } cases[] = {{{}, 0}, {{"--smallest"}, 3}};
    for (const auto& c : cases) {
        const std::string out = FreshDir("level");
        std::vector<std::string> args = {"export", file, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunZoetrel(args).exitCode, 0);
        EXPECT_EQ(PngCompressionLevel(ReadFileBytes(FramePath(out, 1))), c.level) << (c.options.empty() ? "default" : "--smallest");
        fs::remove_all(out);
    }
}

TEST(ExportTest, ARefusedFileExitsWithOneAndSaysWhy) {
    writer::Flic foreign = NumberedFlic(2);
    // A FLIC header carries 0xAF11 or 0xAF12 here, so the file is refused by its magic although
    // the rest is well formed.
    foreign.magic = 0x1234;
    const std::string file = TempFile("export_foreign.flc", writer::Write(foreign));
    const CommandResult result = RunZoetrel({"export", file, FreshDir("refused")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("zoetrel export: " + file + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("magic"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zoetrel::testing
