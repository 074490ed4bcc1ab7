// The unknown-chunk question in a real SDL2 box under Xvfb, answered from the
// keyboard: Return and Escape must go on (Ignore), never end the program
// (Abort). Labelled xvfb: needs xvfb-run, xdotool and xwininfo.
#include <gtest/gtest.h>

#include <cstdlib>

#include "playback/Rig.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

// Presses `key` on every box titled "Zoetrel" until the command ends, for at
// most 20 s; a command still waiting then is ended (exit 143).
std::string AnswerBoxesWith(const std::string& key) {
    return "i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do"
           "  for id in $(xwininfo -root -tree | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Zoetrel\": .*/\\1/p'); do"
           "    xdotool key --window $id " + key + " 2>/dev/null;"
           "  done; sleep 0.2; i=$((i + 1));"
           "done; kill $pid 2>/dev/null";
}

TEST(DialogWindowTest, ReturnAndEscapeOnTheUnknownChunkQuestionGoOn) {
    if (std::system("{ command -v xvfb-run && command -v xdotool && command -v xwininfo; } >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool or xwininfo is not installed";
    writer::Flic flic = NumberedFlic(3);
    flic.frames[1].chunks.push_back({99, {1, 2}, {}});
    const std::string file = TempFile("cli_box.flc", writer::Write(flic));
    for (const std::string key : {"Return", "Escape"}) {
        const std::string script = Quoted(ZoetrelCommand()) + " play --frames 3 --speed 0 --trace " + Quoted(file) +
                                   " & pid=$!; " + AnswerBoxesWith(key) + "; wait $pid";
        const CommandResult result =
            RunShell("timeout -k 5 60 xvfb-run -a -s '-screen 0 800x600x24' sh -c " + Quoted(script));
        EXPECT_EQ(result.exitCode, 0) << key << ": " << result.err;
        EXPECT_EQ(Lines(result.out).size(), 4u) << key << ": three frames and the stop";
    }
}

}  // namespace
}  // namespace zoetrel::testing
