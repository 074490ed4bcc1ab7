// Ending the application with the Qt backend: closing a form's window ends
// Qt's loop as it ends the SDL2 backend's, and a host may run Application's
// loop instead of Qt's. Terminate cannot be undone, so each case needs a
// process of its own (as ctest runs them).
#include <QApplication>

#include "playback/Rig.h"
#include "qt/QtRig.h"

namespace zoetrel::testing {
namespace {

class QtTerminate : public QtBackendTest {
protected:
    void SetUp() override {
        if (zp::Application->Terminated()) GTEST_SKIP() << "the application already ended: run this case on its own";
        QtBackendTest::SetUp();
    }
};

QWidget* WindowOf(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == title) return widget;
    return nullptr;
}

TEST_F(QtTerminate, ClosingTheWindowAsksOnCloseOrEndsQtsLoop) {
    zp::TForm form(nullptr);
    form.Caption("Zoetrel closing");
    form.SetBounds(0, 0, 60, 40);
    int closes = 0;
    form.OnClose = [&](zp::TObject*) { ++closes; };
    form.Show();
    QWidget* window = WindowOf("Zoetrel closing");
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(zp::Application->Terminated());
    EXPECT_TRUE(window->isVisible()) << "OnClose decides what closing means";

    form.OnClose = nullptr;
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(zp::Application->Terminated());
}

TEST_F(QtTerminate, AHostMayRunApplicationsLoopOverQt) {
    TRig rig(8, 4);
    rig.form.Show();
    rig.Load(NumberedFile("qt_terminate.flc", 4));
    rig.player->OnStop([&](zp::TObject*) { zp::Application->Terminate(); });
    rig.player->Play();
    zp::Application->Run();
    EXPECT_TRUE(rig.WaitForRunEnd());
    EXPECT_EQ(rig.frames, 4);
    EXPECT_EQ(rig.Shown(), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace zoetrel::testing
