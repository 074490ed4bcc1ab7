// examples/qt-player's window as a user meets it: only the buttons that can
// act are enabled, a missing name says "no file", a refused second file
// leaves nothing to play, and a finished run names the frame left on screen.
#include <QPushButton>

#include <cstdio>

#include "playback/Rig.h"
#include "qt/QtRig.h"

// The example is one file with its own main.
#define main ExampleQtPlayerMain
#include "../../examples/qt-player/main.cpp"
#undef main

namespace zoetrel::testing {
namespace {

// While a test of this fixture runs, a message put through the library's dialog handler is
// answered mrOk at once, so a refusal cannot leave the test waiting for a click.
class ExamplePlayerTest : public QtBackendTest {
protected:
    void SetUp() override {
        QtBackendTest::SetUp();
        // The setter returns the handler it replaces, which TearDown puts back so that later tests
        // do not inherit this one.
        previous_ = zp::SetMessageDlgHandler([](const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) { return zp::mrOk; });
    }
    void TearDown() override {
        zp::SetMessageDlgHandler(previous_);
        QtBackendTest::TearDown();
    }

private:
    zp::TMessageDlgHandler previous_;
};

// Which of Play, Pause (or Resume), Step and Stop are enabled, in that order.
std::string Enabled(const QWidget& window) {
    std::string enabled;
    // The outer loop runs over the names, so the result keeps this order whatever order the
    // buttons were created in. Open is not in the list, so an empty result says nothing about it.
    for (const char* name : {"Play", "Pause", "Resume", "Step", "Stop"})
        for (const QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == name && button->isEnabled()) enabled += std::string(enabled.empty() ? "" : " ") + name;
    return enabled;
}

// Gives null when no button bears exactly this text. The tests click the result directly, so a
// label must be one the window has at that moment: Pause while running, Resume while paused.
QPushButton* Button(const QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// The info label is recognised by its text, so a refusal is found here only if the label also
// holds one of these two words.
QString Info(const QWidget& window) {
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    for (const QLabel* label : labels)
        if (label->text().contains("No file") || label->text().contains("frames")) return label->text();
    return {};
}

std::string NotAFlic(const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("Read me first.\n", file);
    std::fclose(file);
    return path;
}

TEST_F(ExamplePlayerTest, ButtonsFollowWhatCanActAndRefusalsLeaveNothingToPlay) {
    PlayerWindow window;
    EXPECT_EQ(Enabled(window), "") << "no file: only Open";
    EXPECT_EQ(window.OpenFile(""), "no file");
    EXPECT_EQ(Enabled(window), "");

    ASSERT_EQ(window.OpenFile(QString::fromStdString(NumberedFile("qt_example.flc", 3, true, 16, 8))), "");
    EXPECT_EQ(Enabled(window), "Play");
    window.Player().PlaySpeed(plCustom);
    window.Player().CustomSpeed(20);
    // Without the loop the three frames could run out before Pause and Stop are clicked.
    window.Player().LoopPlayback(true);
    // Polls instead of reading once, since the buttons may change after click() has returned.
    const auto enables = [&](const std::string& buttons) { return RunQtUntil([&] { return Enabled(window) == buttons; }); };
    Button(window, "Play")->click();
    EXPECT_TRUE(enables("Pause Stop")) << Enabled(window);
    Button(window, "Pause")->click();
    EXPECT_TRUE(enables("Resume Step Stop")) << Enabled(window);
    Button(window, "Stop")->click();
    EXPECT_TRUE(enables("Play")) << Enabled(window);

    const QString refused = window.OpenFile(QString::fromStdString(NotAFlic("qt_example.txt")));
    EXPECT_NE(refused.indexOf("not a FLIC file"), -1) << refused.toStdString();
    EXPECT_EQ(Enabled(window), "") << "the player says stStop, but nothing opened";
    EXPECT_NE(Info(window).indexOf("qt_example.txt: not a FLIC file"), -1) << Info(window).toStdString();
    EXPECT_EQ(Info(window).indexOf("x 25972"), -1) << "no header fields of a refused file";
}

TEST_F(ExamplePlayerTest, AFinishedRunNamesTheLastFrameShown) {
    PlayerWindow window;
    ASSERT_EQ(window.OpenFile(QString::fromStdString(NumberedFile("qt_example_end.flc", 3, true, 16, 8))), "");
    std::atomic<int> stops{0};
    window.Player().OnStop([&](zp::TObject*) { ++stops; });
    window.Player().PlaySpeed(plCustom);
    window.Player().CustomSpeed(0);
    Button(window, "Play")->click();
    // Waits for the label as well as for OnStop, because the text may be updated later than the
    // callback.
    ASSERT_TRUE(RunQtUntil([&] { return stops == 1 && Info(window).contains("3 played\nstopped"); })) << Info(window).toStdString();
    // Frames count from 0, so after three played the last one is frame 2.
    EXPECT_NE(Info(window).indexOf("frame 2, 3 played"), -1) << Info(window).toStdString();
    // The handler refers to `stops`, which is destroyed before `window`; a stop reported while the
    // window goes down must not reach it.
    window.Player().OnStop(nullptr);
}

}  // namespace
}  // namespace zoetrel::testing
