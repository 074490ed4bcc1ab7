// zoetrel export in scripts: it reads FILE before it writes, never mixes old
// frames with new ones, and on a full or read-only disk says which picture
// failed and why, leaving no picture behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "playback/Rig.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

class ExportSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::path(::testing::TempDir()) / ("export_safety_" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }

    std::string Frames(int count) { return NumberedFile("safety_" + std::to_string(count) + ".flc", count); }
    static std::vector<std::string> NamesIn(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_;
};

TEST_F(ExportSafetyTest, ARefusedFileCreatesNoFolder) {
    writer::Flic foreign = NumberedFlic(2);
    foreign.magic = 0x1234;
    const fs::path out = work_ / "out";
    const CommandResult result = RunZoetrel({"export", TempFile("safety_foreign.flc", writer::Write(foreign)), out.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportSafetyTest, OldFramesAreRefusedAndForceReplacesThem) {
    const fs::path out = work_ / "out";
    ASSERT_EQ(RunZoetrel({"export", Frames(5), out.string()}).exitCode, 0);
    std::ofstream(out / "notes.txt") << "kept";

    const CommandResult again = RunZoetrel({"export", Frames(2), out.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "zoetrel export: " + out.string() + " already holds 5 frame-*.png files; --force removes them first\n");
    EXPECT_EQ(NamesIn(out).size(), 6u) << "the refused export touched the folder";

    const CommandResult forced = RunZoetrel({"export", "--force", Frames(2), out.string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "notes.txt"}));
}

// Needs a mount namespace of its own (unshare) to mount a small tmpfs.
TEST_F(ExportSafetyTest, AFullOrReadOnlyDiskNamesThePictureAndTheReasonAndLeavesNoPicture) {
    if (RunShell("unshare -rm true").exitCode != 0) GTEST_SKIP() << "cannot make a mount namespace (unshare -rm)";
    // 96 x 96 pictures of noise: about 27 KB each as PNG, so the third does not fit in 64 KB.
    std::vector<std::vector<std::uint8_t>> noise(6, std::vector<std::uint8_t>(96 * 96));
    std::uint32_t state = 1;
    for (std::vector<std::uint8_t>& picture : noise)
        for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    const std::string file = NumberedPictures("safety_noise.flc", noise, 96, 96);
    const fs::path mount = work_ / "disk", out = mount / "out";
    fs::create_directories(mount);
    const struct {
        std::string setUp;  // after the tmpfs is mounted on `mount`
        std::string reason;
    } cases[] = {
        {"true", "No space left on device"},
        {"mkdir " + Quoted(out.string()) + " && mount -o remount,ro " + Quoted(mount.string()), "Read-only file system"},
    };
    for (const auto& c : cases) {
        // Run inside the namespace; afterwards the folder left in the tmpfs is listed.
        const CommandResult result = RunShell(
            "unshare -rm sh -c " +
            Quoted("mount -t tmpfs -o size=64k tmpfs " + Quoted(mount.string()) + " && " + c.setUp + " && " +
                   Quoted(ZoetrelCommand()) + " export " + Quoted(file) + " " + Quoted(out.string()) +
                   "; status=$?; ls -A " + Quoted(out.string()) + " 2>/dev/null; exit $status"));
        EXPECT_EQ(result.exitCode, 1) << c.reason;
        EXPECT_NE(result.err.find("zoetrel export: cannot write " + out.string() + "/frame-0000"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(".png: " + c.reason + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "left in OUTDIR: " << result.out;
    }
}

}  // namespace
}  // namespace zoetrel::testing
