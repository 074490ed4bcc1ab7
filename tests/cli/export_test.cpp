// zoetrel export against the corpus: every shown frame of every well-formed
// file, from memory and streamed, as its expected picture.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "support/RunZoetrel.h"
#include "support/Corpus.h"

namespace zoetrel::testing {
namespace {

struct ExportCase {
    Expected expected;
    bool disk;
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.expected.file << (c.disk ? " from disk" : " in memory"); }

std::vector<ExportCase> ExportCases() {
    std::vector<ExportCase> cases;
    if (CorpusDir().empty()) return cases;
    for (const Expected& expected : LoadCorpus())
        if (expected.open == "ok")
            for (bool disk : {false, true}) cases.push_back({expected, disk});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ExportCase>& info) {
    std::string name;
    for (char c : info.param.expected.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + (info.param.disk ? "_disk" : "_memory");
}

std::string FreshDir(const std::string& name) {
    std::filesystem::path dir = ::testing::TempDir() + "export_" + std::to_string(::getpid()) + "_" + name;
    std::filesystem::remove_all(dir);
    return dir.string();
}

std::string FramePath(const std::string& dir, int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%05d.png", index);
    return dir + name;
}

// The exported pictures are exactly `hashes`, one file each, and no more.
void ExpectFrames(const std::string& dir, const Expected& expected, const std::vector<std::string>& hashes) {
    const int frames = static_cast<int>(hashes.size());
    for (int i = 0; i < frames; ++i) {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb = ReadPngRgb(FramePath(dir, i), width, height);
        ASSERT_FALSE(rgb.empty()) << "frame " << i;
        ASSERT_EQ(width, expected.width);
        ASSERT_EQ(height, expected.height);
        ASSERT_EQ(Sha256Hex(rgb.data(), rgb.size()), hashes[i]) << "frame " << i;
    }
    EXPECT_FALSE(std::filesystem::exists(FramePath(dir, frames)));
}

class ExportCorpusTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportCorpusTest, EveryFrameMatchesItsExpectedPicture) {
    const ExportCase& c = GetParam();
    const std::string dir = FreshDir(CaseName({c, 0}));
    std::vector<std::string> args = {"export", c.expected.path, dir};
    if (c.disk) args.push_back("--disk");
    CommandResult result = RunZoetrel(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectFrames(dir, c.expected, c.expected.framesSha256);
    std::filesystem::remove_all(dir);
}

// Through the ring frame (or record 0 in its place) and round again.
TEST_P(ExportCorpusTest, ALoopingRunMatchesItsExpectedPictures) {
    const ExportCase& c = GetParam();
    const std::string dir = FreshDir(CaseName({c, 0}) + "_loop");
    const int frames = static_cast<int>(c.expected.loopSha256.size());
    std::vector<std::string> args = {"export", c.expected.path, dir, "--loop", "--frames", std::to_string(frames)};
    if (c.disk) args.push_back("--disk");
    CommandResult result = RunZoetrel(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectFrames(dir, c.expected, c.expected.loopSha256);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExportCorpusTest, ::testing::ValuesIn(ExportCases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExportCorpusTest);

TEST(ExportTest, CorpusPresent) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout; the export comparisons did not run";
}

TEST(ExportTest, LoopingFramesAndSizeShapeTheOutput) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    const std::string dir = FreshDir("loop");
    const std::string file = CorpusDir() + "/SUN.CEL";
    CommandResult result = RunZoetrel({"export", file, dir, "--loop", "--frames", "23", "--size", "73x35"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int width = 0, height = 0;
    EXPECT_FALSE(ReadPngRgb(FramePath(dir, 22), width, height).empty());
    EXPECT_EQ(width, 73);
    EXPECT_EQ(height, 35);
    EXPECT_FALSE(std::filesystem::exists(FramePath(dir, 23)));
    std::filesystem::remove_all(dir);
}

TEST(ExportTest, ARefusedFileExitsWithOneAndTheLoadMessage) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the checkout";
    CommandResult result = RunZoetrel({"export", CorpusDir() + "/TEST.CEL", FreshDir("refused")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("zoetrel export: " + CorpusDir() + "/TEST.CEL: ", 0), 0u) << result.err;
}

}  // namespace
}  // namespace zoetrel::testing
