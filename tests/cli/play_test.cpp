// zoetrel play: the trace it prints headless, its exit codes, and (under
// Xvfb) what its window really shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/RunZoetrel.h"
#include "playback/ColourFile.h"
#include "playback/Rig.h"

namespace zoetrel::testing {
namespace {

// One line of the trace, as numbers. The same moment is given in milliseconds and in microseconds.
struct TraceLine {
    std::string event;
    int current, played;
    long ms;
    long long us;
};

std::vector<TraceLine> ParseTrace(const std::string& out) {
    // Built once and kept, as building a regex is slow. The raw string needs its own delimiter
    // because the pattern itself holds a bracket followed by a quote, which would end a plain one.
    static const std::regex shape(R"re(\{"event":"(frame|loop|stop)","current":(\d+),"played":(\d+),"ms":(\d+),"us":(\d+)\})re");
    std::vector<TraceLine> trace;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        // regex_match must cover the whole line, so an extra field or a changed order of fields
        // fails here.
        EXPECT_TRUE(std::regex_match(line, m, shape)) << "line: " << line;
        // A line that does not match has already failed the test and is left out, as it has no
        // groups to convert; the lines after it are still read.
        if (!m.empty()) trace.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stol(m[4]), std::stoll(m[5])});
    }
    return trace;
}

std::string TenFrames() { return NumberedFile("cli_ten.flc", 10); }

TEST(PlayTraceTest, FramesStopsAfterExactlyThatManyFrames) {
    CommandResult result = RunZoetrel({"play", "--headless", "--trace", "--frames", "4", TenFrames()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<TraceLine> trace = ParseTrace(result.out);
    // Four frames and the closing stop event. The test must end here on any other count, since the
    // lines are indexed below.
    ASSERT_EQ(trace.size(), 5u);
    long lastMs = 0;
    long long lastUs = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(trace[k].event, "frame");
        EXPECT_EQ(trace[k].current, k + 1);
        EXPECT_EQ(trace[k].played, k + 1);
        // Equal times are allowed, as two frames may fall within one millisecond.
        EXPECT_GE(trace[k].ms, lastMs);
        EXPECT_GE(trace[k].us, lastUs);
        // The milliseconds are the microseconds cut down, not rounded: 14999 us goes with 14 ms.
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
        // A loop event reports picture 1, because the ring frame leads back to the first picture.
        if (line.event == "loop") {
            EXPECT_EQ(line.current, 1);
        }
    }
    EXPECT_EQ(frames, 25);
    // 25 frames of a ten-frame file are 10 + 10 + 5, so the end is passed twice.
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(trace.back().event, "stop");
}

// Events and counts only: the times differ from run to run.
std::vector<std::string> TraceCounts(const std::string& out) {
    // A frame event with current 3 and played 13 becomes "frame 3 13".
    std::vector<std::string> counts;
    for (const TraceLine& line : ParseTrace(out))
        counts.push_back(line.event + " " + std::to_string(line.current) + " " + std::to_string(line.played));
    return counts;
}

TEST(PlayTraceTest, AColourFileTracesAsAnEightBitFileOfAsManyFrames) {
    // Seven frames, to match the colour animations below: traces can be equal only if both files
    // wrap at the same place.
    const std::string eightBit = NumberedFile("cli_seven.flc", 7);
    // The three ways to play a file: from memory, from disk, and from disk in blocks.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--disk"}, {"--disk", "--read-big"}}) {
        auto play = [&](const std::string& file) {
            // 17 frames of seven are 7 + 7 + 3, so the ring frame is passed twice in each mode.
            std::vector<std::string> args = {"play", "--headless", "--trace", "--loop", "--frames", "17", "--speed", "0"};
            args.insert(args.end(), mode.begin(), mode.end());
            args.push_back(file);
            return RunZoetrel(args);
        };
        const CommandResult indexed = play(eightBit);
        ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
        for (const TColourLayout& layout : kColourLayouts) {
            // The number tells the modes apart in a failure: 0, 1 or 2 options.
            SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(mode.size()));
            const CommandResult colours =
                play(TempFile(std::string("cli_") + layout.name + ".flc", writer::Write(EveryChunkAnimation(layout, 9, 4))));
            ASSERT_EQ(colours.exitCode, 0) << colours.err;
            EXPECT_EQ(TraceCounts(colours.out), TraceCounts(indexed.out));
        }
    }
}

// make --depth of an 8-bit file, played: the trace of the file it was made from.
TEST(PlayTraceTest, AnAnimationMadeAtEveryColourDepthPlaysAsItsSource) {
    const std::string source = NumberedFile("cli_source.flc", 5);
    // 12 frames of five are 5 + 5 + 2, so the made file's ring frame is played as well.
    const std::vector<std::string> play = {"play", "--headless", "--trace", "--loop", "--frames", "12", "--speed", "0"};
    auto trace = [&](const std::string& file) {
        std::vector<std::string> args = play;
        args.push_back(file);
        const CommandResult result = RunZoetrel(args);
        // This has to be EXPECT: ASSERT returns without a value, which a function that returns one
        // does not allow.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return TraceCounts(result.out);
    };
    for (const char* depth : {"15", "16", "24"}) {
        SCOPED_TRACE(depth);
        const std::string made = TempPath(std::string("cli_made_") + depth + ".flc");
        // Clears away what an earlier run may have left, so that the file played below is the one
        // made here.
        std::remove(made.c_str());
        const CommandResult result = RunZoetrel({"make", "--depth", depth, made, source});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(trace(made), trace(source));
        std::remove(made.c_str());
    }
}

TEST(PlayTest, WithoutAFileItPlaysTheBundledSample) {
    CommandResult result = RunZoetrel({"play", "--headless", "--trace", "--frames", "3", "--speed", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Three frames and the stop event.
    EXPECT_EQ(ParseTrace(result.out).size(), 4u);
}

// Headless, the component's generic load message is left out: the line says it all.
TEST(PlayTest, ARefusedFileExitsWithOneAndOnlyTheReason) {
    writer::Flic flic = NumberedFlic(2);
    flic.magic = 0x4D42;
    const std::string file = TempFile("cli_foreign.flc", writer::Write(flic));
    // The refusal must read the same whichever way the file would be read.
    for (const char* mode : {"--read-big", "--disk"}) {
        SCOPED_TRACE(mode);
        CommandResult result = RunZoetrel({"play", "--headless", mode, file});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "zoetrel play: " + file + ": not a FLIC file (magic 0x4D42)\n");
    }
}

TEST(PlayTest, WithoutADisplayItSaysSoInOneLine) {
    // Both display variables are removed, and SDL is held to its x11 driver, which needs a
    // display; otherwise it might choose another driver and start.
    CommandResult result = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " +
                                    Quoted(ZoetrelCommand()) + " play " + Quoted(TenFrames()));
    EXPECT_EQ(result.exitCode, 1);
    // The text in the brackets is not fixed here, so only the beginning and the end of the line
    // are checked.
    EXPECT_EQ(result.err.rfind("zoetrel play: no display (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("); use --headless or 'zoetrel export'\n"), std::string::npos) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u);
}

// What `zoetrel play ARGS FILE` shows in its window after the first frame,
// under Xvfb; empty (with a failure) when that cannot be read.
std::vector<std::uint8_t> FirstFrameShown(const std::string& args, const std::string& file, int& width, int& height) {
    const std::string shot = ::testing::TempDir() + "play_window_" + std::to_string(::getpid()) + ".png";
    // An old picture must not be there to be read in place of the one this run takes.
    std::remove(shot.c_str());
    // -a lets xvfb-run pick a free display number, and 24 bits of depth keep the colours exact.
    // args goes in unquoted because it may hold several words, such as "--size 37x21".
    CommandResult result = RunShell("xvfb-run -a -s '-screen 0 800x600x24' " + Quoted(ZoetrelCommand()) +
                                    " play --frames 1 --screenshot " + Quoted(shot) + " " + args + " " + Quoted(file));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // After a failed run nothing is read and width and height keep the caller's 0, so the callers'
    // size checks stop them before they index an empty picture.
    std::vector<std::uint8_t> rgb = result.exitCode == 0 ? ReadPngRgb(shot, width, height) : std::vector<std::uint8_t>{};
    std::remove(shot.c_str());
    return rgb;
}

// Labelled xvfb: needs xvfb-run and the SDL2 backend. A small animation
// opens at the first whole scale at least 320 pixels wide (9 for 37
// columns); --size sets the window exactly.
TEST(PlayWindowTest, TheWindowShowsTheFirstFrame) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const int width = 37, height = 21;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    // Neighbouring pixels differ, and so do the rows: the second row starts at 37 * 7 % 256 = 3,
    // not 0. A picture that is shifted or has its rows mixed up is noticed.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 % 256);
    // The later pictures are flat, so a window that already shows the second or third frame does
    // not match.
    const std::string file = NumberedPictures("cli_window.flc", {picture, std::vector<std::uint8_t>(picture.size(), 1),
                                                                 std::vector<std::uint8_t>(picture.size(), 2)},
                                              width, height);
    struct Case {
        const char* args;
        int scale;
    };
    // At scale 9 the window is 333 x 189; scale 8 would give only 296 columns, fewer than 320.
    for (const Case& c : {Case{"", 9}, Case{"--size 37x21", 1}}) {
        SCOPED_TRACE(c.args);
        int shotWidth = 0, shotHeight = 0;
        std::vector<std::uint8_t> rgb = FirstFrameShown(c.args, file, shotWidth, shotHeight);
        // These have to be ASSERT, since the loops below index the picture by its size.
        ASSERT_EQ(shotWidth, width * c.scale);
        ASSERT_EQ(shotHeight, height * c.scale);
        // Wrong pixels are counted and reported once, not one failure for each of thousands.
        int wrong = 0;
        for (int y = 0; y < shotHeight; ++y) {
            for (int x = 0; x < shotWidth; ++x) {
                // Whole-number division finds the source pixel: at scale 9, window columns 9 to 17
                // all show column 1.
                const std::uint32_t pixel = NumberedPixel(picture[(y / c.scale) * width + x / c.scale]);
                const std::uint8_t* shown = &rgb[(static_cast<std::size_t>(y) * shotWidth + x) * 3];
                wrong += shown[0] != (pixel >> 16 & 0xFF) || shown[1] != (pixel >> 8 & 0xFF) || shown[2] != (pixel & 0xFF);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Labelled xvfb: a colour file's first picture in the window is the reader's, pixel for pixel.
TEST(PlayWindowTest, TheWindowShowsAColourFilesFirstFrame) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const int width = 37, height = 21;
    for (const TColourLayout& layout : kColourLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string file =
            TempFile(std::string("cli_window_") + layout.name + ".flc", writer::Write(EveryChunkAnimation(layout, width, height)));
        // The reader's picture has four bytes for each pixel and the screenshot three, hence the
        // two strides below; the fourth byte is not compared.
        const std::vector<std::uint8_t> rgba = ReaderPictures(file, 1).at(0);
        int shotWidth = 0, shotHeight = 0;
        // The size of the animation itself gives scale 1, so pixels can be compared one to one.
        const std::vector<std::uint8_t> rgb = FirstFrameShown("--size 37x21", file, shotWidth, shotHeight);
        ASSERT_EQ(shotWidth, width);
        ASSERT_EQ(shotHeight, height);
        int wrong = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
            wrong += rgb[3 * i] != rgba[4 * i] || rgb[3 * i + 1] != rgba[4 * i + 1] || rgb[3 * i + 2] != rgba[4 * i + 2];
        EXPECT_EQ(wrong, 0);
    }
}

// Labelled xvfb: needs xvfb-run, xdotool and the SDL2 backend. Real key
// presses reach the window: p pauses (the title stands still), Right steps
// one frame, s another, Space resumes, s pauses a running run, q quits with
// exit code 0.
TEST(PlayWindowTest, KeysPauseStepResumeAndQuitAsTheTitleShows) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string script = TempFile("cli_keys.sh", writer::Bytes(0));
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. In it, each wait polls up to 200 times, 0.05 s apart, then fails with the
    // title. The pointer is moved into the window first, as xvfb-run starts no window manager to
    // give it the keys. The steps wrap after frame 5: from 4, Right must show 4 % 5 + 1 = 5, and s
    // then (4 + 1) % 5 + 1 = 1. The last command waits for the player, so its exit code becomes
    // the script's.
    std::ofstream(script) << R"sh(
"$1" play --loop --speed 20 "$2" & PLAYER=$!
fail() { echo "$1 (title: $(title))"; kill $PLAYER; exit 1; }
title() { xdotool getwindowname "$WINDOW" 2>/dev/null; }
until_title() {
    i=0
    while [ $i -lt 200 ]; do case "$(title)" in *"$1"*) return 0;; esac; sleep 0.05; i=$((i + 1)); done
    fail "the title never showed '$1'"
}
i=0
while [ -z "$WINDOW" ] && [ $i -lt 200 ]; do WINDOW=$(xdotool search --name ' frame ' | head -1); sleep 0.05; i=$((i + 1)); done
[ -n "$WINDOW" ] || fail "no window"
xdotool mousemove --window "$WINDOW" 5 5
until_title "playing"
xdotool key p
until_title "paused"
sleep 0.2  # the frame on screen is counted once its interval is over
held=$(title)
sleep 0.3
[ "$(title)" = "$held" ] || fail "the frame moved while paused, from '$held'"
shown=$(title | sed 's/.* frame \([0-9]*\)\/.*/\1/')
xdotool key Right
until_title "frame $((shown % 5 + 1))/5 - paused"
xdotool key s
until_title "frame $(((shown + 1) % 5 + 1))/5 - paused"
xdotool key space
until_title "playing"
xdotool key s
until_title "paused"
xdotool key q
wait $PLAYER
)sh";
    // The script counts on exactly five frames, in its "/5" and in its remainders.
    const std::string file = TempFile("cli_keys.flc", writer::Write(NumberedFlic(5, true, 40, 20)));
    // The script receives the command as $1 and the file as $2.
    CommandResult result = RunShell("xvfb-run -a -s '-screen 0 800x600x24' sh " + Quoted(script) + " " +
                                    Quoted(ZoetrelCommand()) + " " + Quoted(file));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// Labelled xvfb. SIGTERM (a script's background job ignores SIGINT) ends a
// looping window: the run stops, then the command exits with 143.
TEST(PlayWindowTest, SigtermEndsALoopingWindowAfterItsRunStopped) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string trace = ::testing::TempDir() + "play_window_trace_" + std::to_string(::getpid());
    // The trace is created empty first, so that wc can read it before the player starts. The loop
    // waits for three lines, at most 200 * 0.1 = 20 s, so the signal arrives while the animation
    // runs. The final wait hands on the player's exit code.
    const std::string script = ": >" + Quoted(trace) + "; " + Quoted(ZoetrelCommand()) + " play --loop --trace --speed 1 " +
                               Quoted(NumberedFile("cli_window_loop.flc", 4)) + " >" +
                               Quoted(trace) + " & pid=$!; i=0;"
                               " while [ $(wc -l <" + Quoted(trace) + ") -lt 3 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done;"
                               " kill -TERM $pid; wait $pid";
    // The whole script is quoted once more to reach sh -c as one argument. timeout ends a window
    // that ignores the signal after 60 s, and kills it 5 s later if it must.
    const CommandResult result = RunShell("timeout -k 5 60 xvfb-run -a -s '-screen 0 800x600x24' sh -c " + Quoted(script));
    // 143 is 128 + 15, the shell's way to report an end by SIGTERM.
    EXPECT_EQ(result.exitCode, 143) << result.err;
    const std::vector<std::string> lines = Lines(Slurp(trace));
    ASSERT_GE(lines.size(), 3u);
    // The stop event must be the last line: the run was ended in order before the command left.
    // Only its beginning is compared, as the counts depend on when the signal came.
    EXPECT_EQ(lines.back().rfind("{\"event\":\"stop\"", 0), 0u) << lines.back();
    std::remove(trace.c_str());
}

}  // namespace
}  // namespace zoetrel::testing
