// zoetrel export in scripts: it reads FILE before it writes, never mixes old
// frames with new ones, and on a full or read-only disk says which picture
// failed and why, leaving no picture behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "Spawn.h"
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
TEST_F(ExportSafetyTest, AFullOrReadOnlyDiskNamesTheTargetAndTheReasonAndLeavesNothing) {
    if (RunShell("unshare -rm true").exitCode != 0) GTEST_SKIP() << "cannot make a mount namespace (unshare -rm)";
    // 96 x 96 pictures of noise: about 9 KB each however written, so the second does not fit in 16 KB.
    std::vector<std::vector<std::uint8_t>> noise(6, std::vector<std::uint8_t>(96 * 96));
    std::uint32_t state = 1;
    for (std::vector<std::uint8_t>& picture : noise)
        for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    const std::string file = NumberedPictures("safety_noise.flc", noise, 96, 96);
    const fs::path mount = work_ / "disk";
    fs::create_directories(mount);
    const struct {
        std::string out;    // in the tmpfs
        std::string setUp;  // after the tmpfs is mounted on `mount`
        std::string target, reason;  // named by the line: OUT, or a frame in it
    } cases[] = {
        {"out", "true", "out/frame-0000", "No space left on device"},
        {"out", "mkdir out && mount -o remount,ro .", "out/frame-00000.png", "Read-only file system"},
        {"a.gif", "true", "a.gif", "No space left on device"},
        {"a.webp", "true", "a.webp", "No space left on device"},
        {"a.gif", "mount -o remount,ro .", "a.gif", "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out + ": " + c.reason);
        // Run inside the namespace; afterwards what is left in the tmpfs is listed.
        const CommandResult result = RunShell(
            "unshare -rm sh -c " +
            Quoted("mount -t tmpfs -o size=16k tmpfs " + Quoted(mount.string()) + " && cd " + Quoted(mount.string()) +
                   " && " + c.setUp + " && " + Quoted(ZoetrelCommand()) + " export " + Quoted(file) + " " + c.out +
                   "; status=$?; find . -mindepth 1; exit $status"));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("zoetrel export: cannot write " + c.target, 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason + "\n"), std::string::npos) << result.err;
        // A folder that was there before stays, empty; one the export made goes.
        EXPECT_EQ(result.out, c.setUp.rfind("mkdir", 0) == 0 ? "./out\n" : "") << "left behind: " << result.out;
    }
}

// What someone else may plant where an export writes: at the fixed
// temporary names of old, at the frame names, at OUT itself. Nothing is
// followed, nothing hangs, and without --force nothing is replaced.
TEST_F(ExportSafetyTest, NothingPlantedAtANameIsFollowedOrHangsTheExport) {
    const fs::path victim = work_ / "victim";
    const std::string file = Frames(3);
    auto plantLink = [&](const fs::path& at) { fs::create_symlink(victim, at); };
    auto plantFifo = [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
    const struct {
        const char* name;
        std::string out;      // in work_
        std::string planted;  // in work_
        bool fifo, force;
        int exitCode;
    } cases[] = {
        {"a link at an old temporary name", "out", "out/.frame-00000.png.part", false, false, 0},
        {"a FIFO at an old temporary name", "out", "out/.frame-00001.png.part", true, false, 0},
        {"a link at a frame name", "out", "out/frame-00000.png", false, false, 1},
        {"a link at a frame name, forced", "out", "out/frame-00000.png", false, true, 0},
        {"a FIFO at a frame name, forced", "out", "out/frame-00002.png", true, true, 0},
        {"a link at OUT", "a.gif", "a.gif", false, false, 1},
        {"a link at OUT, forced", "a.gif", "a.gif", false, true, 0},
        {"a FIFO at OUT", "a.webp", "a.webp", true, false, 1},
        {"a FIFO at OUT, forced", "a.webp", "a.webp", true, true, 0},
        {"a link at a GIF's old temporary name", "a.gif", ".a.gif.part", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_ / "out");
        for (const char* name : {"a.gif", "a.webp", ".a.gif.part"}) fs::remove(work_ / name);
        std::ofstream(victim) << "not the export's";
        fs::create_directories(work_ / "out");
        if (c.fifo) plantFifo(work_ / c.planted);
        else plantLink(work_ / c.planted);
        std::string line = "timeout 20 " + Quoted(ZoetrelCommand()) + " export " + (c.force ? "--force " : "") +
                           Quoted(file) + " " + Quoted((work_ / c.out).string());
        const CommandResult result = RunShell(line);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(Slurp(victim.string()), "not the export's");
        const fs::file_status planted = fs::symlink_status(work_ / c.planted);
        // Replaced only when it was at the target and --force said so; then a file of the export's own.
        const bool target = c.planted == c.out || c.planted.rfind("out/frame-", 0) == 0;
        if (target && c.force && c.exitCode == 0) {
            EXPECT_TRUE(fs::is_regular_file(planted));
        } else {
            EXPECT_TRUE(fs::is_symlink(planted) || fs::is_fifo(planted));
        }
        if (c.exitCode == 1) {
            EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
        }
    }
}

TEST_F(ExportSafetyTest, TwoExportsIntoOneFolderAtOnceDoNotMixTheirFrames) {
    const fs::path out = work_ / "shared";
    TChild first({"export", "--loop", "--frames", "1000000000", Frames(5), out.string()});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(EventuallyTrue([&] { return fs::exists(out / "frame-00002.png"); })) << first.Err();
    const CommandResult second = RunZoetrel({"export", "--force", Frames(2), out.string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "zoetrel export: " + out.string() + " is being written by another export\n");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 143) << first.Err();
    EXPECT_FALSE(fs::exists(out)) << "the interrupted export's folder and frames are gone";
}

TEST_F(ExportSafetyTest, AnInterruptedGifOrWebpExportLeavesNothing) {
    for (const char* name : {"a.gif", "a.webp"}) {
        SCOPED_TRACE(name);
        TChild child({"export", "--loop", "--frames", "1000000000", Frames(5), (work_ / name).string()});
        ASSERT_TRUE(child.Started());
        // Its temporary is there once it writes.
        ASSERT_TRUE(EventuallyTrue([&] { return !NamesIn(work_).empty(); })) << child.Err();
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 130) << child.Err();
        EXPECT_EQ(NamesIn(work_), std::vector<std::string>{});
    }
}

// On a terminal (here script's), the frame count as it goes and what was written.
TEST_F(ExportSafetyTest, ATerminalSeesTheProgress) {
    if (RunShell("script -V").exitCode != 0) GTEST_SKIP() << "script (bsdutils) is missing";
    const std::string out = (work_ / "p.gif").string();
    const CommandResult result = RunShell("script -qec " + Quoted(Quoted(ZoetrelCommand()) + " export " + Quoted(Frames(3)) + " " + Quoted(out)) + " /dev/null");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("\rzoetrel export: frame 3 of 3"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("zoetrel export: wrote 3 frames to " + out), std::string::npos) << result.out;
    const CommandResult piped = RunZoetrel({"export", "--force", Frames(3), out});
    EXPECT_EQ(piped.err, "") << "no progress where no one watches";
}

// The temporaries have short names of their own: a target's name may be as long as the file system allows.
TEST_F(ExportSafetyTest, NamesOfAnyLengthWork) {
    const std::string file = Frames(2);
    for (const std::string& name : {std::string(251, 'g') + ".gif", std::string(250, 'w') + ".webp", std::string(255, 'p')}) {
        SCOPED_TRACE(name.size());
        const CommandResult result = RunZoetrel({"export", file, (work_ / name).string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(NamesIn(work_), std::vector<std::string>{name});
        fs::remove_all(work_ / name);
    }
}

// An OUT that cannot be what the format needs says what it is.
TEST_F(ExportSafetyTest, AnOutThatIsTheWrongKindSaysWhatItIs) {
    std::ofstream(work_ / "afile") << "x";
    fs::create_directories(work_ / "folder.gif");
    const struct {
        std::string out, message;
    } cases[] = {
        {"afile", "@afile is not a folder; PNG frames need one (--format gif or webp writes one file)"},
        {"folder.gif", "@folder.gif is a folder; name the file to write"},
        {"afile/x.gif", "cannot write @afile/x.gif: Not a directory"},
        {"missing/x.gif", "cannot write @missing/x.gif: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string message = c.message;
        message.replace(message.find('@'), 1, work_.string() + "/");
        const CommandResult result = RunZoetrel({"export", Frames(2), (work_ / c.out).string()});
        EXPECT_EQ(result.exitCode, 1) << c.out;
        EXPECT_EQ(result.err, "zoetrel export: " + message + "\n");
    }
}

}  // namespace
}  // namespace zoetrel::testing
