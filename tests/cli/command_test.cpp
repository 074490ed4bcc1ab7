// What every mode of the zoetrel command shares: its version, one question
// per unknown chunk type and run, and ending cleanly on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Spawn.h"
#include "playback/Rig.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(CommandTest, VersionIsTheProjectVersion) {
    for (const char* option : {"--version", "-V"}) {
        const CommandResult result = RunZoetrel({option});
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_EQ(result.out, "zoetrel " ZOETREL_VERSION "\n") << option;
    }
}

// Every subcommand and option that --help shows is in the manual page too.
TEST(CommandTest, TheManualPageNamesEveryCommandAndOption) {
    const std::string page = Slurp(ZOETREL_SOURCE_DIR "/docs/zoetrel.1");
    ASSERT_FALSE(page.empty());
    for (const char* command : {"play", "info", "export", "design", "make"}) {
        EXPECT_NE(page.find(".B zoetrel " + std::string(command)), std::string::npos) << command;
        for (const std::string& line : Lines(RunZoetrel({command, "--help"}).out)) {
            if (line.rfind("  --", 0) != 0) continue;
            std::string option = line.substr(2, line.find(' ', 2) - 2);
            std::string roff;
            for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(roff), std::string::npos) << command << " " << option;
        }
    }
}

// Frames full of chunks of types 99 and 98, with a picture chunk between them.
std::string UnknownChunksFile(int frames, int perFrame) {
    writer::Flic flic = NumberedFlic(frames);
    for (writer::Frame& frame : flic.frames)
        for (int i = 0; i < perFrame; ++i) frame.chunks.push_back({static_cast<std::uint16_t>(i % 4 ? 99 : 98), {1, 2}, {}});
    return TempFile("cli_unknown.flc", writer::Write(flic));
}

// Headless no one can answer the question: it is not put, Ignore is the
// answer, and the count at the end says so once per type.
TEST(CommandTest, HeadlessTheUnknownChunksAreSkippedAndCountedOncePerType) {
    const std::string file = UnknownChunksFile(20, 40);  // ring frame included: 21 x 30 of 99, 21 x 10 of 98
    const std::string dir = ::testing::TempDir() + "unknown_export_" + std::to_string(::getpid());
    fs::remove_all(dir);
    const struct {
        std::vector<std::string> args;
        std::string command;
        int frames99, frames98;
    } cases[] = {
        {{"play", "--headless", "--speed", "0", file}, "play", 20 * 30, 20 * 10},
        {{"play", "--headless", "--speed", "0", "--loop", "--frames", "45", file}, "play", 45 * 30, 45 * 10},
        {{"export", file, dir}, "export", 20 * 30, 20 * 10},
    };
    for (const auto& c : cases) {
        const CommandResult result = RunZoetrel(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "zoetrel " + c.command + ": " + file + ": skipped " + std::to_string(c.frames98) +
                                  " chunks of unknown type 98\n"
                              "zoetrel " + c.command + ": " + file + ": skipped " + std::to_string(c.frames99) +
                                  " chunks of unknown type 99\n");
    }
    fs::remove_all(dir);
}

// make play installs and builds only what playing needs; make test the rest.
TEST(CommandTest, MakePlayNeedsOnlyWhatPlayingNeeds) {
    const std::string deps = Quoted(ZOETREL_SOURCE_DIR "/scripts/deps.sh");
    const std::vector<std::string> play = Lines(RunShell("ZOETREL_DEPS_LIST=1 " + deps + " play").out);
    const std::vector<std::string> all = Lines(RunShell("ZOETREL_DEPS_LIST=1 " + deps).out);
    auto holds = [](const std::vector<std::string>& set, const char* name) {
        return std::find(set.begin(), set.end(), name) != set.end();
    };
    for (const char* needed : {"cmake", "g++", "libsdl2-dev", "libpng-dev", "libimagequant-dev", "libgif-dev"}) {
        EXPECT_TRUE(holds(play, needed)) << needed;
        EXPECT_TRUE(holds(all, needed)) << needed;
    }
    for (const char* forTests : {"googletest", "libbenchmark-dev", "xvfb", "xdotool", "lintian", "debhelper", "qt6-base-dev"}) {
        EXPECT_FALSE(holds(play, forTests)) << forTests;
        EXPECT_TRUE(holds(all, forTests)) << forTests;
    }
    const std::string recipe = RunShell("make -n -C " + Quoted(ZOETREL_SOURCE_DIR) + " play BUILD=/nonexistent").out;
    EXPECT_NE(recipe.find("scripts/deps.sh play"), std::string::npos) << recipe;
    EXPECT_NE(recipe.find("--target zoetrel"), std::string::npos) << recipe;
}

struct SignalCase {
    int signal, exitCode;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal " << c.signal; }

class InterruptTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(InterruptTest, AHeadlessLoopingPlayStopsItsRunAndExits) {
    TChild child({"play", "--headless", "--loop", "--trace", "--speed", "1", NumberedFile("cli_loop.flc", 5)});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(EventuallyTrue([&] { return Lines(child.Out()).size() >= 3; })) << child.Err();
    child.Signal(GetParam().signal);
    EXPECT_EQ(child.Wait(), GetParam().exitCode) << child.Err();
    const std::vector<std::string> lines = Lines(child.Out());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("{\"event\":\"stop\"", 0), 0u) << "the run stopped before the exit: " << lines.back();
    EXPECT_EQ(child.Err(), "");
}

TEST_P(InterruptTest, AnExportStopsAndLeavesNoPictureBehind) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("interrupted_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);  // already there: it stays, empty
    TChild child({"export", "--loop", "--frames", "1000000000", NumberedFile("cli_export_loop.flc", 5),
                  dir.string()});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(EventuallyTrue([&] { return fs::exists(dir / "frame-00002.png"); })) << child.Err();
    child.Signal(GetParam().signal);
    EXPECT_EQ(child.Wait(), GetParam().exitCode) << child.Err();
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir)) << "frames or partial pictures were left";
    fs::remove_all(dir);
}

// A signal as the command finishes, or at any moment before: the process
// exits with the command's code or the signal's (or, before it watches for
// signals, is ended by it), says nothing (a sanitizer would say why), and
// never crashes or hangs.
TEST_P(InterruptTest, ASignalAtAnyMomentEndsTheCommandCleanly) {
    const std::vector<std::string> args = {"play", "--headless", "--speed", "0", NumberedFile("cli_short.flc", 2)};
    // Signals spread over the whole life of one such run, however long it
    // takes on this build, and a little after: the end is where a race would be.
    const auto start = std::chrono::steady_clock::now();
    TChild timed(args);
    ASSERT_EQ(timed.Wait(), 0) << timed.Err();
    const auto life = std::chrono::steady_clock::now() - start;
    constexpr int kSteps = 24;
    for (int step = 0; step < kSteps; ++step) {
        TChild child(args);
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(life * step / (kSteps - 4));
        child.Signal(GetParam().signal);
        const int code = child.Wait();
        const bool ended = code == 0 || code == GetParam().exitCode || child.KilledBy() == GetParam().signal;
        EXPECT_TRUE(ended) << "step " << step << ": " << code << " " << child.KilledBy() << child.Err();
        EXPECT_EQ(child.Err(), "") << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.signal == SIGINT ? "SIGINT" : "SIGTERM"); });

}  // namespace
}  // namespace zoetrel::testing
