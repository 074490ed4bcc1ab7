// A Qt 5 image viewer, as a user starts it, shows a FLIC through the plugin:
// qimgv under Xvfb, with the build tree's plugin, watched by a screen grab
// until the file's colour covers most of its picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "writer/FlicWriter.h"
#include "zoetrel/FlicRecords.h"

namespace {

namespace writer = zoetrel::writer;

constexpr int kWidth = 120;
constexpr int kHeight = 80;

// One frame of one colour: palette entry 0 is 30D050, and a BLACK chunk paints every pixel with it.
writer::Bytes GreenFlic() {
    writer::Flic flic;
    flic.width = kWidth;
    flic.height = kHeight;
    flic.speed = 100;
    std::vector<writer::RGB> colours(256, writer::RGB{0, 0, 0});
    colours[0] = {0x30, 0xD0, 0x50};
    writer::Frame frame;
    frame.chunks = {{zoetrel::COLOR_256, writer::EncodeColor256(colours), std::nullopt},
                    {zoetrel::BLACK, {}, std::nullopt}};
    flic.frames.push_back(frame);
    flic.framesField = 1;
    return writer::Write(flic);
}

bool Installed(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Viewer, QimgvShowsAFlicUnderXvfb) {
    for (const char* tool : {"qimgv", "xvfb-run"})
        if (!Installed(tool)) GTEST_SKIP() << tool << " not installed";
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("qimgv_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "home");
    const std::string file = (dir / "green.flc").string();
    writer::WriteFile(file, GreenFlic());

    const std::string viewer =
        "HOME=" + (dir / "home").string() + " QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH=" ZOETREL_QT_PLUGIN_DIR " qimgv " + file;
    const std::string watch = "QT_QPA_PLATFORM=xcb " ZOETREL_SCREEN_WATCH " 30D050 " + std::to_string(kWidth * kHeight / 2) +
                              " 20000 " + (dir / "screen.png").string();
    const std::string command = "timeout 60 xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + viewer + " >" +
                                (dir / "viewer.log").string() + " 2>&1 & viewer=$!; " + watch +
                                "; seen=$?; kill $viewer; exit $seen'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << "\nsee " << dir / "screen.png";
    std::filesystem::remove_all(dir);
}

}  // namespace
