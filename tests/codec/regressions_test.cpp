// Every saved fuzz finding and fault found from outside, replayed: the reader
// in both modes gives one verdict, and the player plays it in every mode with
// the same exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunZoetrel.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::testing {
namespace {

std::vector<std::filesystem::path> Regressions() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(ZOETREL_SOURCE_DIR "/fuzz/regressions"))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    return files;
}

// How far a looping reader gets in `steps` frames: the count, or -1 for a refused header.
int FramesGiven(const std::filesystem::path& file, TFlicReader::TReadMode mode, int steps, std::string& refusal) {
    try {
        TFlicReader reader(file, mode);
        reader.Loop(true);
        int given = 0;
        while (given < steps && reader.Next()) ++given;
        refusal = reader.Refusal().Text();
        return given;
    } catch (const EFlicRefused& e) {
        refusal = e.what();
        return -1;
    }
}

TEST(Regressions, ReaderModesAndPlayerModesAgree) {
    const std::vector<std::filesystem::path> files = Regressions();
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string streamed, held;
        const int steps = 7;
        EXPECT_EQ(FramesGiven(file, TFlicReader::TReadMode::Stream, steps, streamed),
                  FramesGiven(file, TFlicReader::TReadMode::Memory, steps, held));
        EXPECT_EQ(streamed, held);
        std::vector<int> exits;
        for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--disk"}, {"--disk", "--read-big"}}) {
            std::vector<std::string> args{"play", "--headless", "--loop", "--frames", std::to_string(steps)};
            args.insert(args.end(), mode.begin(), mode.end());
            args.push_back(file.string());
            exits.push_back(RunZoetrel(args).exitCode);
        }
        EXPECT_EQ(exits, std::vector<int>(3, exits[0])) << "memory, --disk and --read-big";
    }
}

// A one-frame FLI without a ring frame, streamed and looping, went back into
// the file header on its second pass.
TEST(Regressions, OneFrameFileWithoutRingFrameLoopsInEveryMode) {
    const std::string file = ZOETREL_SOURCE_DIR "/fuzz/regressions/one-frame-fli-without-ring-frame-streamed.fli";
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--disk"}, {"--disk", "--read-big"}}) {
        std::vector<std::string> args{"play", "--headless", "--loop", "--frames", "3"};
        args.insert(args.end(), mode.begin(), mode.end());
        args.push_back(file);
        const CommandResult played = RunZoetrel(args);
        EXPECT_EQ(played.exitCode, 0) << played.err;
    }
    std::string refusal;
    EXPECT_EQ(FramesGiven(file, TFlicReader::TReadMode::Stream, 5, refusal), 5) << refusal;
}

}  // namespace
}  // namespace zoetrel::testing
