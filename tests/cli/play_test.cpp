// zoetrel play: the trace it prints headless, its exit codes, and (under
// Xvfb) what its window really shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "support/RunZoetrel.h"
#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

struct TraceLine {
    std::string event;
    int current, played;
    long ms;
    long long us;
};

std::vector<TraceLine> ParseTrace(const std::string& out) {
    static const std::regex shape(R"re(\{"event":"(frame|loop|stop)","current":(\d+),"played":(\d+),"ms":(\d+),"us":(\d+)\})re");
    std::vector<TraceLine> trace;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, shape)) << "line: " << line;
        if (!m.empty()) trace.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stol(m[4]), std::stoll(m[5])});
    }
    return trace;
}

std::string TenFrames() { return TempFile("cli_ten.flc", writer::Write(NumberedFlic(10))); }

TEST(PlayTraceTest, FramesStopsAfterExactlyThatManyFrames) {
    CommandResult result = RunZoetrel({"play", "--headless", "--trace", "--frames", "4", TenFrames()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<TraceLine> trace = ParseTrace(result.out);
    ASSERT_EQ(trace.size(), 5u);
    long lastMs = 0;
    long long lastUs = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(trace[k].event, "frame");
        EXPECT_EQ(trace[k].current, k + 1);
        EXPECT_EQ(trace[k].played, k + 1);
        EXPECT_GE(trace[k].ms, lastMs);
        EXPECT_GE(trace[k].us, lastUs);
        EXPECT_EQ(trace[k].us / 1000, trace[k].ms) << "both from one reading of the clock";
        lastMs = trace[k].ms;
        lastUs = trace[k].us;
    }
    EXPECT_EQ(trace[4].event, "stop");
    EXPECT_EQ(trace[4].played, 4);
}

TEST(PlayTraceTest, LoopingReportsEachPassThroughTheRingFrame) {
    CommandResult result =
        RunZoetrel({"play", "--headless", "--trace", "--loop", "--frames", "25", "--speed", "0", TenFrames()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<TraceLine> trace = ParseTrace(result.out);
    int frames = 0, loops = 0, stops = 0;
    for (const TraceLine& line : trace) {
        frames += line.event == "frame";
        loops += line.event == "loop";
        stops += line.event == "stop";
        if (line.event == "loop") {
            EXPECT_EQ(line.current, 1);
        }
    }
    EXPECT_EQ(frames, 25);
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(trace.back().event, "stop");
}

TEST(PlayTest, WithoutAFileItPlaysTheBundledSample) {
    CommandResult result = RunZoetrel({"play", "--headless", "--trace", "--frames", "3", "--speed", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ParseTrace(result.out).size(), 4u);
}

TEST(PlayTest, ARefusedFileExitsWithOneAndTheLoadMessage) {
    writer::Flic flic = NumberedFlic(2);
    flic.magic = 0x4D42;
    for (const char* mode : {"--read-big", "--disk"}) {
        SCOPED_TRACE(mode);
        CommandResult result = RunZoetrel({"play", "--headless", mode, TempFile("cli_foreign.flc", writer::Write(flic))});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("There was an error while attempting to load"), std::string::npos) << result.err;
    }
}

TEST(PlayTest, WithoutADisplayItSaysSoInOneLine) {
    CommandResult result = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " +
                                    Quoted(ZoetrelCommand()) + " play " + Quoted(TenFrames()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("zoetrel play: no display (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("); use --headless or 'zoetrel export'\n"), std::string::npos) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u);
}

// Labelled xvfb: needs xvfb-run and the SDL2 backend.
TEST(PlayWindowTest, TheWindowShowsTheFirstFrame) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const int width = 37, height = 21;
    writer::Flic flic = NumberedFlic(3, true, width, height);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 % 256);
    flic.frames[0].chunks[1].payload = picture;
    const std::string shot = ::testing::TempDir() + "play_window_" + std::to_string(::getpid()) + ".png";
    std::remove(shot.c_str());
    CommandResult result = RunShell("xvfb-run -a -s '-screen 0 800x600x24' " + Quoted(ZoetrelCommand()) +
                                    " play --frames 1 --screenshot " + Quoted(shot) + " " +
                                    Quoted(TempFile("cli_window.flc", writer::Write(flic))));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int shotWidth = 0, shotHeight = 0;
    std::vector<std::uint8_t> rgb = ReadPngRgb(shot, shotWidth, shotHeight);
    ASSERT_EQ(shotWidth, width);
    ASSERT_EQ(shotHeight, height);
    int wrong = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const std::uint32_t pixel = NumberedPixel(picture[i]);
        wrong += rgb[i * 3] != (pixel >> 16 & 0xFF) || rgb[i * 3 + 1] != (pixel >> 8 & 0xFF) || rgb[i * 3 + 2] != (pixel & 0xFF);
    }
    EXPECT_EQ(wrong, 0);
    std::remove(shot.c_str());
}

// Labelled xvfb. SIGTERM (a script's background job ignores SIGINT) ends a
// looping window: the run stops, then the command exits with 143.
TEST(PlayWindowTest, SigtermEndsALoopingWindowAfterItsRunStopped) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string trace = ::testing::TempDir() + "play_window_trace_" + std::to_string(::getpid());
    const std::string script = ": >" + Quoted(trace) + "; " + Quoted(ZoetrelCommand()) + " play --loop --trace --speed 1 " +
                               Quoted(TempFile("cli_window_loop.flc", writer::Write(NumberedFlic(4)))) + " >" +
                               Quoted(trace) + " & pid=$!; i=0;"
                               " while [ $(wc -l <" + Quoted(trace) + ") -lt 3 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done;"
                               " kill -TERM $pid; wait $pid";
    const CommandResult result = RunShell("timeout -k 5 60 xvfb-run -a -s '-screen 0 800x600x24' sh -c " + Quoted(script));
    EXPECT_EQ(result.exitCode, 143) << result.err;
    const std::vector<std::string> lines = Lines(Slurp(trace));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back().rfind("{\"event\":\"stop\"", 0), 0u) << lines.back();
    std::remove(trace.c_str());
}

}  // namespace
}  // namespace zoetrel::testing
