// The Qt backend on a real X server: the case runs itself again with Qt's
// xcb platform, under xvfb-run when there is no display (labelled xvfb for
// ctest), and reads back what the X server shows.
#include <unistd.h>

#include <cstdlib>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "playback/Rig.h"
#include "qt/PlayerWidget.h"
#include "qt/QtRig.h"

namespace zoetrel::testing {
namespace {

constexpr const char* kRerunMarker = "ZOETREL_QT_TEST_ON_XCB";

class QtXcb : public QtBackendTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == "xcb") return QtBackendTest::SetUp();
        if (std::getenv(kRerunMarker)) FAIL() << "asked for xcb, got " << QGuiApplication::platformName().toStdString();
        rerun_ = true;
    }
    void TearDown() override {
        if (!rerun_) QtBackendTest::TearDown();
    }

    // True when this process is not on xcb and ran the case again on it instead.
    bool RanOnXcb() {
        if (!rerun_) return false;
        const bool display = std::getenv("DISPLAY") != nullptr;
        if (!display && std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
            ADD_FAILURE() << "no display and no xvfb-run";
            return true;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string command = std::string("env QT_QPA_PLATFORM=xcb ") + kRerunMarker + "=1 " +
                              (display ? "" : "xvfb-run -a ") + "/proc/" + std::to_string(getpid()) +
                              "/exe --gtest_filter=" + test->test_suite_name() + "." + test->name();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return true;
    }

    bool rerun_ = false;
};

TEST_F(QtXcb, ShowsTheFirstFrameInARealWindow) {
    if (RanOnXcb()) return;
    qt::PlayerWidget view;
    view.player()->OnFrameChange([&](zp::TObject*) { view.player()->Stop(); });
    std::atomic<int> stops{0};
    view.player()->OnStop([&](zp::TObject*) { ++stops; });
    view.player()->FileName(NumberedFile("qt_xcb.flc", 4, true, 60, 40));
    view.player()->Open();
    view.resize(view.sizeHint() * 2);
    view.show();
    ASSERT_TRUE(RunQtUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    view.player()->Play();
    ASSERT_TRUE(RunQtUntil([&] { return stops == 1 && !detail::Internals::RunActive(*view.player()); }));

    const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grabbed.size(), QSize(120, 80));
    EXPECT_EQ(grabbed.pixel(0, 0) & 0xFFFFFF, NumberedPixel(0));
    EXPECT_EQ(grabbed.pixel(119, 79) & 0xFFFFFF, NumberedPixel(0));

    // What the X server holds, once the paint has reached it.
    QScreen* screen = view.windowHandle()->screen();
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        return screen->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(RunQtUntil([&] { return onScreen() == grabbed; })) << "the window never showed the frame";
}

}  // namespace
}  // namespace zoetrel::testing
