// Installs this build into a fresh prefix, builds examples/host and the
// README's example against it (with find_package, and with pkg-config, both
// without asking for C++20 themselves) and plays an encoder-made file with
// them, so the install rules and the README cannot rot.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/Animation.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;

using zoetrel::testing::ReadText;

// Each case installs the finished build into a prefix of its own, builds a consumer against that
// prefix alone, and runs it on animations made on the spot. Run keeps every command's log in the
// case's folder, and the checks search those logs for sizes, frame counts and error texts.
// CutShort and NotAFlic supply the bad input. Where a program is meant to fail, `; test $? -eq N`
// turns the expected status into success, so a crash or a timeout still fails the step. Install
// has to come first in a case, since SetUp leaves the prefix empty.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        if (ZOETREL_SANITIZED) GTEST_SKIP() << "runs in the plain build: a sanitized library needs a sanitized host";
        // One folder per case: ctest may run the cases side by side.
        work_ = fs::path(ZOETREL_BINARY_DIR) / "install-test" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files of an earlier install would hide an install rule that has since been lost.
        fs::remove_all(work_);
        fs::create_directories(work_);
        prefix_ = work_ / "prefix";
    }

    // Logs go to the case's own folder, so different cases can use the same log names.
    bool Run(const std::string& command, const std::string& logName) {
        return zoetrel::testing::RunLogged(command, work_, logName);
    }

    // Copies what is already built, so the build must be complete; --prefix takes the place of the
    // prefix set at configure time.
    bool Install() {
        return Run(std::string(ZOETREL_CMAKE_COMMAND) + " --install " ZOETREL_BINARY_DIR " --prefix " + prefix_.string(),
                   "install");
    }
    // Configures and builds an example folder against the install.
    bool BuildExample(const std::string& example, const fs::path& build) {
        const std::string cmake = ZOETREL_CMAKE_COMMAND;
        // The && keeps a failed configure from being followed by a build; the log names tell which
        // of the two went wrong. CMAKE_PREFIX_PATH is what leads find_package to the fresh
        // install.
        return Run(cmake + " -S " ZOETREL_SOURCE_DIR "/examples/" + example + " -B " + build.string() +
                       " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" + prefix_.string(),
                   "configure") &&
               Run(cmake + " --build " + build.string(), "build");
    }

    // prefix_ lies inside work_, so clearing work_ clears the install too.
    fs::path work_, prefix_;
};

// A copy of `from` without its last `cut` bytes: its last frame record cut short.
fs::path CutShort(const fs::path& from, const fs::path& to, std::uintmax_t cut) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // `cut` must not exceed the file's size, because the subtraction is unsigned and would wrap to
    // a huge length.
    fs::resize_file(to, fs::file_size(to) - cut);
    return to;
}

// Plain text under whatever name the caller picks; the callers choose .flc, so only the content
// can give it away.
fs::path NotAFlic(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("Read me first: these are not the frames you are looking for.\n", file);
    std::fclose(file);
    return path;
}

TEST(Readme, TheCodeBlockIsTheExampleFile) {
    const std::string readme = ReadText(ZOETREL_SOURCE_DIR "/README.md");
    const auto start = readme.find("```cpp\n");
    ASSERT_NE(start, std::string::npos);
    // The search starts 7 characters on, the length of the opening fence with its newline. The
    // text up to the closing fence keeps its last newline, so it can equal the file byte for byte.
    const auto end = readme.find("```\n", start + 7);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(start + 7, end - start - 7), ReadText(ZOETREL_SOURCE_DIR "/examples/readme/main.cpp"));
}

TEST_F(Installed, HostExampleBuildsAgainstTheInstallAndPlays) {
    ASSERT_TRUE(Install());
    for (const char* installed : {"include/zoetrel/FlicPlayer.h", "include/zoetrel/Package.h",
                                  "include/zoetrel/platform/ui/Application.h", "lib/libZoetrel.so", "lib/libZoetrelPlatform.so",
                                  "bin/zoetrel", "share/zoetrel/sample.flc", "share/man/man1/zoetrel.1",
                                  "lib/cmake/Zoetrel/ZoetrelConfig.cmake", "lib/pkgconfig/zoetrel.pc"})
        EXPECT_TRUE(fs::exists(prefix_ / installed)) << installed;
    // A header installed by mistake would become something that users can build on, so its absence
    // is checked too.
    for (const char* internal : {"include/zoetrel/platform/Probes.h", "include/zoetrel/platform/runtime/HandlerSlot.h",
                                 "include/zoetrel/platform/runtime/Faults.h", "include/zoetrel/platform/graphics/Text.h"})
        EXPECT_FALSE(fs::exists(prefix_ / internal)) << internal << " is for the platform's own use";

    fs::path host = work_ / "host";
    ASSERT_TRUE(BuildExample("host", host));
    fs::path animation = work_ / "six.flc";
    zoetrel::testing::WriteMovingAnimation(animation.string(), 64, 48, 6);
    ASSERT_TRUE(Run("timeout 30 " + (host / "zoetrel_host").string() + " " + animation.string(), "run"));
    std::string output = ReadText(work_ / "run.log");
    EXPECT_NE(output.find("64 x 48, 6 frames"), std::string::npos) << output;
    EXPECT_NE(output.find("frames played: 6"), std::string::npos) << output;

    // A cut-short file and a refused one after a good file: each said and skipped, the good ones played.
    const fs::path cut = CutShort(animation, work_ / "cut.flc", 5);
    const fs::path text = NotAFlic(work_ / "readme.flc");
    // The good file comes first and last, to show that playing goes on after the two bad ones.
    // Status 1 is required although both good files play: timeout's 124 or an abort's 134 would
    // not pass.
    ASSERT_TRUE(Run("timeout 30 " + (host / "zoetrel_host").string() + " " + animation.string() + " " + cut.string() + " " +
                        text.string() + " " + animation.string() + "; test $? -eq 1",
                    "refused"));
    output = ReadText(work_ / "refused.log");
    // This is what the C++ runtime prints when an exception is caught by nobody.
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    EXPECT_NE(output.find(cut.string() + ": frame record 6 at offset"), std::string::npos) << output;
    EXPECT_NE(output.find(text.string() + ": not a FLIC file"), std::string::npos) << output;
    EXPECT_EQ(output.find(text.string() + ": 8"), std::string::npos) << "no header fields of a refused file: " << output;
    const auto played = output.find("frames played: 6");
    ASSERT_NE(played, std::string::npos) << output;
    // Searching from one past the first hit demands a second one, for the good file at the end of
    // the list.
    EXPECT_NE(output.find("frames played: 6", played + 1), std::string::npos) << output;
}

// Without a display the example plays headless; a refused file must end it too.
TEST_F(Installed, ReadmeExampleEndsWithAGoodFileAndWithAMissingOne) {
    ASSERT_TRUE(Install());
    fs::path readme = work_ / "readme";
    ASSERT_TRUE(BuildExample("readme", readme));
    fs::path animation = work_ / "intro.flc";
    zoetrel::testing::WriteMovingAnimation(animation.string(), 32, 24, 4);
    // Removing both variables keeps a developer's running desktop out of the test; the time limit
    // turns a program that never ends into a failure.
    const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 " + (readme / "zoetrel_readme").string();
    EXPECT_TRUE(Run(run + " " + animation.string(), "good"));
    EXPECT_TRUE(Run(run + " " + (work_ / "missing.flc").string() + "; test $? -eq 1", "missing")) << "ends, with 1";
    EXPECT_NE(ReadText(work_ / "missing.log").find("There was an error while attempting to load the selected file."),
              std::string::npos);
    const fs::path cut = CutShort(animation, work_ / "cut.flc", 5);
    EXPECT_TRUE(Run(run + " " + cut.string() + "; test $? -eq 1", "cut")) << "ends, with 1, and does not abort";
    // The animation has four frames and records are counted from 1, so the damaged last one is
    // number 4.
    EXPECT_NE(ReadText(work_ / "cut.log").find("frame record 4 at offset"), std::string::npos) << ReadText(work_ / "cut.log");
}

// A consumer adds the one include root: every header it sees is under zoetrel/
// and includes the others as "zoetrel/...", so each compiles on its own with it.
TEST_F(Installed, EveryHeaderIsUnderTheOneIncludeRoot) {
    ASSERT_TRUE(Install());
    const fs::path include = prefix_ / "include";
    // Lists every quoted include and succeeds when none lies outside zoetrel/. The -h matters:
    // with file names in front, the installed path itself contains "zoetrel/" and the output would
    // be harder to match.
    EXPECT_TRUE(Run("! grep -rhoE '#include \"[^\"]*\"' " + include.string() + " | grep -v '\"zoetrel/'", "includes"))
        << ReadText(work_ / "includes.log");
    int compiled = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        const std::string header = entry.path().string();
        if (entry.path().extension() != ".h" || header.find("/qt/") != std::string::npos ||
            header.find("QtBackend.h") != std::string::npos)
            continue;  // the Qt library's headers need Qt's own flags
        ++compiled;
        // Each header is compiled as a source of its own, so one that leans on an include its user
        // happens to have fails here. -fsyntax-only leaves no output files behind.
        EXPECT_TRUE(Run("c++ -std=c++20 -fsyntax-only -x c++ -I" + include.string() + " " + header, "header"));
    }
    // Without a lower bound the loop would also pass if it found no headers at all, or if the
    // filter above skipped too many.
    EXPECT_GT(compiled, 30);
}

TEST_F(Installed, PkgConfigFileBuildsTheHostToo) {
    ASSERT_TRUE(Install());
    // The shell expands this when the compile command runs, and PKG_CONFIG_PATH holds for
    // pkg-config alone.
    std::string flags = "$(PKG_CONFIG_PATH=" + (prefix_ / "lib/pkgconfig").string() +
                        " pkg-config --cflags --libs zoetrel)";
    fs::path binary = work_ / "host-pc";
    // No -std option is given, so the language version has to come from the .pc file or the
    // compiler's default. The rpath lets the program find the libraries without LD_LIBRARY_PATH.
    ASSERT_TRUE(Run("c++ " ZOETREL_SOURCE_DIR "/examples/host/main.cpp " + flags + " -Wl,-rpath," +
                        (prefix_ / "lib").string() + " -o " + binary.string(),
                    "compile"));
    // Started without arguments, it has to get past the dynamic loader and then end with its usage
    // status, 2.
    EXPECT_TRUE(Run(binary.string() + "; test $? -eq 2", "usage")) << "runs, and wants a file";
}

TEST_F(Installed, QtPlayerExampleBuildsAgainstTheInstallAndPlays) {
    if (!ZOETREL_WITH_QT) GTEST_SKIP() << "built without Qt 6";
    const std::string cmake = ZOETREL_CMAKE_COMMAND;
    ASSERT_TRUE(Run(cmake + " --install " ZOETREL_BINARY_DIR " --prefix " + prefix_.string(), "install"));
    for (const char* installed : {"include/zoetrel/qt/PlayerWidget.h", "include/zoetrel/platform/backends/QtBackend.h",
                                  "lib/libZoetrelQt.so", "lib/cmake/ZoetrelQt/ZoetrelQtConfig.cmake"})
        EXPECT_TRUE(fs::exists(prefix_ / installed)) << installed;

    fs::path player = work_ / "qt-player";
    ASSERT_TRUE(Run(cmake + " -S " ZOETREL_SOURCE_DIR "/examples/qt-player -B " + player.string() +
                        " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" + prefix_.string(),
                    "configure"));
    ASSERT_TRUE(Run(cmake + " --build " + player.string(), "build"));

    fs::path animation = work_ / "five.flc";
    zoetrel::testing::WriteMovingAnimation(animation.string(), 48, 32, 5);
    // Runs without a display; --once makes the player end by itself, well inside the time limit.
    ASSERT_TRUE(Run("QT_QPA_PLATFORM=offscreen timeout 30 " + (player / "zoetrel_qt_player").string() + " --once " +
                        animation.string(),
                    "run"));
    std::string output = ReadText(work_ / "run.log");
    EXPECT_NE(output.find("48 x 32, 5 frames"), std::string::npos) << output;
    // Shown frames are numbered from 0, so the last of five is frame 4, while the error message
    // below counts records from 1 and names record 5.
    EXPECT_NE(output.find("frames played: 5, the last shown: frame 4"), std::string::npos) << output;

    // A cut-short file, a refused one after a good file, and no name at all: each said, none aborts.
    const fs::path cut = CutShort(animation, work_ / "cut.flc", 5);
    const fs::path text = NotAFlic(work_ / "readme.flc");
    // The '' reaches the program as an empty argument, which must be answered with "no file" and
    // must not stop the good file after it.
    ASSERT_TRUE(Run("QT_QPA_PLATFORM=offscreen timeout 30 " + (player / "zoetrel_qt_player").string() + " --once " +
                        animation.string() + " " + cut.string() + " " + text.string() + " '' " + animation.string() +
                        "; test $? -eq 1",
                    "refused"));
    output = ReadText(work_ / "refused.log");
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    EXPECT_NE(output.find(cut.string() + ": frame record 5 at offset"), std::string::npos) << output;
    EXPECT_NE(output.find(text.string() + ": not a FLIC file"), std::string::npos) << output;
    EXPECT_NE(output.find("zoetrel_qt_player: no file\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(text.string() + ": 8"), std::string::npos) << "no header fields of a refused file: " << output;
    const auto played = output.find("frames played: 5");
    ASSERT_NE(played, std::string::npos) << output;
    // The second hit belongs to the last file and shows that the player went on after three bad
    // arguments.
    EXPECT_NE(output.find("frames played: 5", played + 1), std::string::npos) << output;
}

}  // namespace
