// The SDL2 backend shows what the form's surface holds. Without a display
// each case runs itself again under xvfb-run (labelled xvfb for ctest).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "zoetrel/FlicPlayer.h"

namespace {

// Checks that what an SDL window displays matches the form's surface pixel for pixel, before and
// after a resize, in full screen, and for a form that was never shown. A case starts with
// RanUnderXvfb and stops if that returns true, because SetUp has then left the window backend
// unstarted. The repeated process carries the marker variable, so it runs the body itself instead
// of starting yet another one. TearDown puts the process-wide Application back on the headless
// backend.
constexpr const char* kRerunMarker = "ZOETREL_WINDOW_TEST_UNDER_XVFB";

class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv(kRerunMarker)) {
            rerun_ = true;
            return;
        }
        std::string error;
        if (zp::Application->UseWindows(&error)) return;
        // With the marker set this is the child process, so a missing display has to fail. A
        // skipped test exits with 0, which the parent would count as a pass.
        if (std::getenv(kRerunMarker)) FAIL() << "Xvfb gave no usable display (" << error << ")";
        GTEST_SKIP() << "no display (" << error << ")";
    }
    void TearDown() override { zp::Application->UseHeadless(); }

    // True when this process has no display and ran the case under Xvfb instead.
    bool RanUnderXvfb() {
        if (!rerun_) return false;
        // True is returned on this failure too, so the caller still leaves its body, which has no
        // window backend to work with.
        if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
            ADD_FAILURE() << "no display and no xvfb-run";
            return true;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The pid is spelled out because /proc/self would name the shell or xvfb-run instead of
        // this test binary. The path stays valid while std::system waits, and the filter limits
        // the child to the current case.
        std::string command = std::string("env ") + kRerunMarker + "=1 xvfb-run -a /proc/" +
                              std::to_string(getpid()) + "/exe --gtest_filter=" + test->test_suite_name() + "." +
                              test->name();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return true;
    }

    // The window's pixels once it has caught up with the form's size.
    bool Shown(zp::TForm& form, std::vector<std::uint32_t>& pixels, int& width, int& height) {
        // If the sizes still differ after 100 rounds, the result is true with the last size read.
        // Callers therefore assert width and height before they compare pixels.
        for (int round = 0; round < 100; ++round) {
            if (!zp::Application->Backend().ReadWindowPixels(form, pixels, width, height)) return false;
            if (width == form.ClientWidth() && height == form.ClientHeight()) return true;
            zp::Application->Backend().PumpEvents(20);  // waits for the resize to arrive
        }
        return true;
    }

    bool rerun_ = false;

    // Expects the sizes to have been checked already, since the surface's width and height index
    // the vector. Rows follow each other without padding: on a 200 pixel wide surface, (3, 2) is
    // element 2 * 200 + 3 = 403. Counting differences gives one message instead of one per pixel.
    static void ExpectSame(zp::TForm& form, const std::vector<std::uint32_t>& pixels) {
        zp::TSurface& surface = *form.Surface();
        std::size_t differing = 0;
        for (int y = 0; y < surface.Height(); ++y)
            for (int x = 0; x < surface.Width(); ++x)
                differing += pixels[static_cast<std::size_t>(y) * surface.Width() + x] != surface.Pixel(x, y);
        EXPECT_EQ(differing, 0u);
    }
};

TEST_F(SdlWindow, ShowsTheDesignTimeFormAndFollowsAResize) {
    if (RanUnderXvfb()) return;
    EXPECT_STREQ(zp::Application->Backend().Name(), "sdl2");
    zp::TForm form(nullptr);
    form.Caption("Zoetrel window test");
    form.SetBounds(0, 0, 200, 120);
    auto* player = new zoetrel::TZoetrel(&form);
    player->SetBounds(10, 10, 150, 90);
    form.SetDesigning(true);
    form.Show();
    form.Repaint();
    form.Present();

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(Shown(form, pixels, width, height));
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 120);
    ExpectSame(form, pixels);

    form.SetBounds(0, 0, 260, 150);
    form.Repaint();
    form.Present();
    ASSERT_TRUE(Shown(form, pixels, width, height));
    ASSERT_EQ(width, 260);
    ASSERT_EQ(height, 150);
    ExpectSame(form, pixels);
}

// The window's size changing from the outside (here: full screen) reaches
// the form and its OnResize, and going back restores it.
TEST_F(SdlWindow, FullScreenResizesTheFormThroughTheWindow) {
    if (RanUnderXvfb()) return;
    zp::TForm form(nullptr);
    form.SetBounds(0, 0, 200, 120);
    int resizes = 0;
    // Set after SetBounds, so the initial sizing is not counted.
    form.OnResize = [&](zp::TObject*) { ++resizes; };
    form.Show();
    auto pumpUntil = [&](auto done) {
        for (int round = 0; round < 100 && !done(); ++round) zp::Application->Backend().PumpEvents(20);
        // Asked once more after the loop, so a change brought by the last pump still counts.
        return done();
    };
    form.FullScreen(true);
    ASSERT_TRUE(pumpUntil([&] { return form.ClientWidth() > 200; })) << "the window never grew";
    EXPECT_EQ(form.Surface()->Width(), form.ClientWidth());
    EXPECT_GE(resizes, 1);
    form.FullScreen(false);
    EXPECT_TRUE(pumpUntil([&] { return form.ClientWidth() == 200 && form.ClientHeight() == 120; }))
        << form.ClientWidth() << "x" << form.ClientHeight();
}

TEST_F(SdlWindow, AFormNeverShownHasNoWindow) {
    if (RanUnderXvfb()) return;
    zp::TForm form(nullptr);
    form.SetBounds(0, 0, 50, 50);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_FALSE(zp::Application->Backend().ReadWindowPixels(form, pixels, width, height));
}

}  // namespace
