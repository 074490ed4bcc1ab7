// Installs this build into a fresh prefix, builds examples/host against it
// (with find_package, and with pkg-config) and plays an encoder-made file with
// it, so the install rules cannot rot.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Animation.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        if (ZOETREL_SANITIZED) GTEST_SKIP() << "runs in the plain build: a sanitized library needs a sanitized host";
        // One folder per case: ctest may run the cases side by side.
        work_ = fs::path(ZOETREL_BINARY_DIR) / "install-test" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        prefix_ = work_ / "prefix";
    }

    // Runs a shell command with its output in a log; the log is shown when it fails.
    bool Run(const std::string& command, const std::string& logName) {
        fs::path log = work_ / (logName + ".log");
        int status = std::system(("(" + command + ") >" + log.string() + " 2>&1").c_str());
        if (status == 0) return true;
        ADD_FAILURE() << command << "\nexited with " << status << ":\n" << ReadText(log);
        return false;
    }

    fs::path work_, prefix_;
};

TEST_F(Installed, HostExampleBuildsAgainstTheInstallAndPlays) {
    const std::string cmake = ZOETREL_CMAKE_COMMAND;
    ASSERT_TRUE(Run(cmake + " --install " ZOETREL_BINARY_DIR " --prefix " + prefix_.string(), "install"));
    for (const char* installed : {"include/zoetrel/FlicPlayer.h", "include/zoetrel/Package.h",
                                  "include/zoetrel/platform/ui/Application.h", "lib/libZoetrel.so", "lib/libZoetrelPlatform.so",
                                  "bin/zoetrel", "share/zoetrel/sample.flc", "lib/cmake/Zoetrel/ZoetrelConfig.cmake", "lib/pkgconfig/zoetrel.pc"})
        EXPECT_TRUE(fs::exists(prefix_ / installed)) << installed;
    for (const char* internal : {"include/zoetrel/platform/Probes.h", "include/zoetrel/platform/runtime/HandlerSlot.h",
                                 "include/zoetrel/platform/runtime/Faults.h", "include/zoetrel/platform/graphics/Text.h"})
        EXPECT_FALSE(fs::exists(prefix_ / internal)) << internal << " is for the platform's own use";

    fs::path host = work_ / "host";
    ASSERT_TRUE(Run(cmake + " -S " ZOETREL_SOURCE_DIR "/examples/host -B " + host.string() +
                        " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" + prefix_.string(),
                    "configure"));
    ASSERT_TRUE(Run(cmake + " --build " + host.string(), "build"));

    fs::path animation = work_ / "six.flc";
    zoetrel::testing::WriteMovingAnimation(animation.string(), 64, 48, 6);
    ASSERT_TRUE(Run("timeout 30 " + (host / "zoetrel_host").string() + " " + animation.string(), "run"));
    std::string output = ReadText(work_ / "run.log");
    EXPECT_NE(output.find("64 x 48, 6 frames"), std::string::npos) << output;
    EXPECT_NE(output.find("frames played: 6"), std::string::npos) << output;
}

TEST_F(Installed, PkgConfigFileBuildsTheHostToo) {
    ASSERT_TRUE(Run(std::string(ZOETREL_CMAKE_COMMAND) + " --install " ZOETREL_BINARY_DIR " --prefix " +
                        prefix_.string(),
                    "install"));
    std::string flags = "$(PKG_CONFIG_PATH=" + (prefix_ / "lib/pkgconfig").string() +
                        " pkg-config --cflags --libs zoetrel)";
    fs::path binary = work_ / "host-pc";
    ASSERT_TRUE(Run("c++ -std=c++20 " ZOETREL_SOURCE_DIR "/examples/host/main.cpp " + flags + " -Wl,-rpath," +
                        (prefix_ / "lib").string() + " -o " + binary.string(),
                    "compile"));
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
    ASSERT_TRUE(Run("QT_QPA_PLATFORM=offscreen timeout 30 " + (player / "zoetrel_qt_player").string() + " --once " +
                        animation.string(),
                    "run"));
    std::string output = ReadText(work_ / "run.log");
    EXPECT_NE(output.find("48 x 32, 5 frames"), std::string::npos) << output;
    EXPECT_NE(output.find("frames played: 5"), std::string::npos) << output;
}

}  // namespace
