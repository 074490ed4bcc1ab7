// `zoetrel design` as a user runs it: the palette listing, the snapshot, and
// the exit codes for a bad package or bad options.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "support/RunZoetrel.h"

namespace {

namespace fs = std::filesystem;

// Runs the design subcommand through the shell and judges it by exit status and printed text.
// RunDesign joins both output streams into an Outcome; one test follows a successful run into the
// header of the PNG it wrote, and a table of cases covers the failures. In that table 1 stands for
// work that could not be done and 2 for a wrong command line.
struct Outcome {
    int exitCode;
    std::string output;  // stdout and stderr
};

// Only the program's path is quoted; the arguments are left for the shell to split. Errors come
// after normal output in the joined text, whatever order they were printed in.
Outcome RunDesign(const std::string& arguments) {
    using namespace zoetrel::testing;
    CommandResult result = RunShell(Quoted(ZoetrelCommand()) + " design " + arguments);
    return {result.exitCode, result.out + result.err};
}

TEST(DesignCommand, ListsThePaletteAndSnapshotsThePlaceholderForm) {
    // The process id keeps test runs that share the temporary folder apart.
    fs::path png = fs::path(::testing::TempDir()) / ("zoetrel-design-" + std::to_string(getpid()) + ".png");
    fs::remove(png);
    Outcome run = RunDesign("--snapshot " + png.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Description: Zoetrel flic player"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  Samples\n    TZoetrel (icon 24 x 24)"), std::string::npos) << run.output;

    std::ifstream in(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A PNG starts with 8 signature bytes, then the IHDR chunk's length and type, 4 bytes each, so
    // width is at 16 and height at 20. The reads below need all 24 bytes.
    ASSERT_GE(bytes.size(), 24u) << "no PNG written";
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    // For a width of 352 the bytes are 0, 0, 1, 96: 1 << 8 | 96.
    auto bigEndian = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    // The 320 x 240 component with the designer's margin around it.
    EXPECT_EQ(bigEndian(16), 352u);
    EXPECT_EQ(bigEndian(20), 272u);
}

struct FailureCase {
    const char* name;
    std::string arguments;
    int exitCode;
    const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DesignCommandFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DesignCommandFailure, SaysWhatIsWrong) {
    const FailureCase& c = GetParam();
    Outcome run = RunDesign(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

// NotAPackage names a real library, so loading succeeds and the search for the entry point is what
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesignCommandFailure,
    ::testing::Values(
        FailureCase{"MissingPackage", "--package /nonexistent/libZoetrel.so --snapshot x.png", 1, "cannot load package"},
        FailureCase{"NotAPackage", "--package " ZOETREL_BINARY_DIR "/lib/libZoetrelPlatform.so --snapshot x.png", 1,
                    "has no entry point ZoetrelPackageDescription"},
        FailureCase{"UnwritableSnapshot", "--snapshot /nonexistent/dir/out.png", 1, "cannot write"},
        FailureCase{"UnknownOption", "--frobnicate", 2, "unknown option"},
        FailureCase{"StrayArgument", "file.flc", 2, "unexpected argument"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
