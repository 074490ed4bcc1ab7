// The Qt backend does what a windowed backend does: forms in widgets that
// show their surfaces, message boxes, mouse and key events reaching the
// controls, and the synchronize queue run from Qt's event loop alone.
#include <atomic>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>

#include "playback/Rig.h"
#include "platform/Probes.h"
#include "qt/QtRig.h"

namespace zoetrel::testing {
namespace {

// Exercises forms, input, message boxes and runs through Qt widgets, with the QtForms fixture
// choosing the Qt backend before a case and going back to headless after it. Input events are sent
// straight to the widget and take effect before the call returns. A message box blocks its caller,
// so its answer is queued beforehand. When a worker thread or a run needs the main thread,
// RunQtUntil turns Qt's loop to serve it. TopLevelTitled finds a form's window from Qt's side and
// returns null if no visible window has the title.
QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == title && widget->isVisible()) return widget;
    return nullptr;
}

// Expects the pixels row by row at exactly the surface's size. Compare the sizes first, since a
// smaller picture would be read past its end.
std::size_t PixelsDiffering(zp::TForm& form, const std::vector<std::uint32_t>& pixels) {
    zp::TSurface& surface = *form.Surface();
    std::size_t differing = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            differing += pixels[static_cast<std::size_t>(y) * surface.Width() + x] != surface.Pixel(x, y);
    return differing;
}

using QtForms = QtBackendTest;

TEST_F(QtForms, AShownFormIsAWindowShowingItsSurfaceAndFollowingItsSize) {
    EXPECT_STREQ(zp::Application->Backend().Name(), "qt");
    zp::TForm form(nullptr);
    form.Caption("Zoetrel Qt form");
    form.SetBounds(0, 0, 200, 120);
    auto* player = new TZoetrel(&form);
    player->SetBounds(10, 10, 150, 90);
    form.SetDesigning(true);  // the placeholder gives the surface something to show
    form.Show();
    QWidget* window = TopLevelTitled("Zoetrel Qt form");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(200, 120));

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(zp::Application->Backend().ReadWindowPixels(form, pixels, width, height));
    // ASSERT, because PixelsDiffering indexes the picture by the surface's dimensions.
    ASSERT_EQ(QSize(width, height), QSize(200, 120));
    EXPECT_EQ(PixelsDiffering(form, pixels), 0u);

    form.SetBounds(0, 0, 260, 150);
    form.Caption("Zoetrel Qt form, larger");
    form.Repaint();
    // The pointer found before the change is used again: the same window must have been resized
    // and renamed, not replaced by a new one.
    EXPECT_EQ(window->size(), QSize(260, 150));
    EXPECT_EQ(window->windowTitle(), "Zoetrel Qt form, larger");
    ASSERT_TRUE(zp::Application->Backend().ReadWindowPixels(form, pixels, width, height));
    ASSERT_EQ(QSize(width, height), QSize(260, 150));
    EXPECT_EQ(PixelsDiffering(form, pixels), 0u);
}

TEST_F(QtForms, AFormNeverShownHasNoWindow) {
    zp::TForm form(nullptr);
    form.SetBounds(0, 0, 50, 50);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_FALSE(zp::Application->Backend().ReadWindowPixels(form, pixels, width, height));
}

TEST_F(QtForms, UseQtAgainKeepsTheBackendAndTheFormsItShows) {
    zp::TQtFormWidget view;
    view.resize(20, 10);
    zp::TForm form(nullptr);
    view.ShowForm(&form);
    zp::TBackend* backend = &zp::Application->Backend();
    ASSERT_TRUE(zp::UseQt());
    // Compares addresses, since a second backend of the same kind would also answer to the name
    // "qt".
    EXPECT_EQ(&zp::Application->Backend(), backend);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // The form was shown before the second UseQt, so it must still have its window.
    EXPECT_TRUE(zp::Application->Backend().ReadWindowPixels(form, pixels, width, height));

    zp::Application->UseHeadless();
    EXPECT_EQ(form.BackendData, nullptr) << "no other backend may take it for its own";
    view.ShowForm(&form);
    EXPECT_STREQ(zp::Application->Backend().Name(), "qt") << "showing a form in a widget picks Qt";
}

TEST_F(QtForms, AnInvalidatedFormIsRepaintedFromQtsLoop) {
    zp::TQtFormWidget view;
    view.resize(40, 30);
    zp::TForm form(nullptr);
    form.Color(zp::clBlack);
    view.ShowForm(&form);
    view.show();
    ASSERT_EQ(form.Surface()->Pixel(5, 5), 0x000000u);
    // Green is the middle byte, so the number is the same whether red or blue comes first, and the
    // pixel can be compared with the same constant.
    form.Color(0x00FF00);  // TColor is 0x00BBGGRR
    // Nothing here calls Repaint; the colour change has to reach the surface through Qt's loop.
    EXPECT_TRUE(RunQtUntil([&] { return form.Surface()->Pixel(5, 5) == 0x00FF00u; }));
}

// ---- mouse and keys --------------------------------------------------------------
struct TMouseLog {
    std::vector<std::string> events;
    // The handlers keep a pointer to this log, so it must stay in place while events can arrive.
    // Controls attached to the same log share one list, which preserves the order of events
    // between them.
    void Attach(zp::TControl& control, const std::string& name) {
        control.OnMouseDown([this, name](zp::TObject*, zp::TMouseButton button, zp::TShiftState shift, int x, int y) {
            // Button and shift state are written as numbers. The shift state is a set with one bit
            // per member, so the expected strings are built from shifted bits.
            events.push_back(name + " down " + std::to_string(button) + " " + std::to_string(shift) + " " +
                             std::to_string(x) + "," + std::to_string(y));
        });
        control.OnMouseMove([this, name](zp::TObject*, zp::TShiftState, int x, int y) {
            events.push_back(name + " move " + std::to_string(x) + "," + std::to_string(y));
        });
        control.OnMouseUp([this, name](zp::TObject*, zp::TMouseButton, zp::TShiftState, int x, int y) {
            events.push_back(name + " up " + std::to_string(x) + "," + std::to_string(y));
        });
        control.OnClick([this, name](zp::TObject*) { events.push_back(name + " click"); });
        control.OnDblClick([this, name](zp::TObject*) { events.push_back(name + " dblclick"); });
    }
};

// `button` is the one that caused the event and `held` are those down after it. A release
// therefore passes NoButton as held, and a move passes NoButton as its cause.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held, keys);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(QtForms, MouseEventsReachTheControlUnderThePointerInItsCoordinates) {
    zp::TQtFormWidget view;
    view.resize(100, 80);
    zp::TForm form(nullptr);
    auto* player = new TZoetrel(&form);
    player->SetBounds(10, 20, 50, 40);
    view.ShowForm(&form);
    view.show();
    TMouseLog log;
    log.Attach(*player, "player");
    log.Attach(form, "form");

    const auto shiftLeft = std::to_string(1u << zp::ssShift | 1u << zp::ssLeft);
    // The player's corner is at (10, 20), so (15, 25) in the widget is 5,5 in the player.
    SendMouse(view, QEvent::MouseButtonPress, {15, 25}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    // The point lies outside the player, which covers x 10 to 59 and y 20 to 59, yet the player
    // gets the move as 80,50.
    SendMouse(view, QEvent::MouseMove, {90, 70}, Qt::NoButton, Qt::LeftButton);  // the press holds the player
    SendMouse(view, QEvent::MouseButtonRelease, {20, 30}, Qt::LeftButton, Qt::NoButton);
    // Qt sends a double click in place of the second press. The control reports it as a down with
    // ssDouble set, then the dblclick, and the release adds another up and click.
    SendMouse(view, QEvent::MouseButtonDblClick, {20, 30}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, {20, 30}, Qt::LeftButton, Qt::NoButton);
    // Outside the player and with no button held from before, so the form gets the event with its
    // coordinates unchanged. The right button produces no click.
    SendMouse(view, QEvent::MouseButtonPress, {80, 5}, Qt::RightButton, Qt::RightButton);
    SendMouse(view, QEvent::MouseButtonRelease, {80, 5}, Qt::RightButton, Qt::NoButton);

    const std::string dblShift = std::to_string(1u << zp::ssLeft | 1u << zp::ssDouble);
    const std::vector<std::string> expected = {
        "player down 0 " + shiftLeft + " 5,5", "player move 80,50", "player up 10,10", "player click",
        "player down 0 " + dblShift + " 10,10", "player dblclick", "player up 10,10", "player click",
        "form down 1 " + std::to_string(1u << zp::ssRight) + " 80,5", "form up 80,5",
    };
    EXPECT_EQ(log.events, expected);
}

TEST_F(QtForms, KeysReachTheFormByTheNamesTheSdlBackendGives) {
    zp::TQtFormWidget view;
    zp::TForm form(nullptr);
    view.ShowForm(&form);
    std::vector<std::string> keys;
    form.OnKeyDown = [&](const std::string& key) { keys.push_back(key); };
    for (int key : {Qt::Key_Space, Qt::Key_Escape, Qt::Key_Q, Qt::Key_Return, Qt::Key_Left, Qt::Key_F5, Qt::Key_7}) {
        // The event carries no text, so the name has to come from the key code, even for Q and 7.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Space", "Escape", "Q", "Return", "Left", "F5", "7"}));
}

// ---- message boxes -----------------------------------------------------------------
struct TBoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool onMainThread = false;
};

// Once the box is up: notes what it offers and clicks `answer`.
void AnswerNextBox(TBoxSeen& seen, QMessageBox::StandardButton answer) {
    // A zero timer fires as soon as an event loop turns, and the box's own modal loop is enough
    // for that. `seen` is captured by reference and must live until the box has been answered.
    QTimer::singleShot(0, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The loop may turn before the box is up, so this queues another try.
        if (!box) return AnswerNextBox(seen, answer);
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        // The application object lives on the main thread, so its thread is the one to compare
        // with.
        seen.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        for (QAbstractButton* button : box->buttons()) seen.buttons.push_back(box->standardButton(button));
        // Sorted so that the comparison does not depend on the order in which the box lists its
        // buttons.
        std::sort(seen.buttons.begin(), seen.buttons.end());
        if (QPushButton* fallback = box->defaultButton()) seen.defaultButton = box->standardButton(fallback);
        // Comes last, because the click closes the box and everything must have been read from it
        // by then.
        if (QAbstractButton* chosen = box->button(answer)) chosen->click();
    });
}

// What MessageDlg is given, what the box must offer, which button the test clicks and the result
// that must come back. `offered` is in ascending order of the StandardButton values, to match the
// sorted list in TBoxSeen.
struct TBoxCase {
    zp::TMsgDlgType type;
    zp::TMsgDlgButtons buttons;
    QMessageBox::Icon icon;
    std::vector<QMessageBox::StandardButton> offered;  // sorted
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton click;
    int result;
};

TEST_F(QtForms, MessageDlgIsAQtBoxWithTheIconButtonsAndASafeDefault) {
    using B = QMessageBox;
    // Yes/No defaults to No, a box with Cancel to Cancel, and Abort/Retry/Ignore to Retry. In
    // those rows the clicked button is not the default, so returning the default by mistake would
    // fail.
    const TBoxCase cases[] = {
        {zp::mtError, {zp::mbAbort}, B::Critical, {B::Abort}, B::Abort, B::Abort, zp::mrAbort},
        {zp::mtConfirmation, {zp::mbYes, zp::mbNo}, B::Question, {B::Yes, B::No}, B::No, B::Yes, zp::mrYes},
        {zp::mtWarning, {zp::mbOK, zp::mbCancel}, B::Warning, {B::Ok, B::Cancel}, B::Cancel, B::Ok, zp::mrOk},
        {zp::mtInformation, {zp::mbOK}, B::Information, {B::Ok}, B::Ok, B::Ok, zp::mrOk},
        {zp::mtError, {zp::mbAbort, zp::mbRetry, zp::mbIgnore}, B::Critical, {B::Abort, B::Retry, B::Ignore},
         B::Retry, B::Ignore, zp::mrIgnore},
        {zp::mtCustom, {zp::mbYes, zp::mbNo, zp::mbCancel}, B::NoIcon, {B::Yes, B::No, B::Cancel}, B::Cancel, B::No,
         zp::mrNo},
        {zp::mtWarning, {zp::mbHelp}, B::Warning, {B::Ok}, B::Ok, B::Ok, zp::mrOk},  // nothing answerable: OK
    };
    zp::Application->Title = "Zoetrel Qt test";
    for (const TBoxCase& c : cases) {
        // A fresh record for each case, since AnswerNextBox appends to the button list.
        TBoxSeen seen;
        // Queued before the call below, which does not return until the box is closed.
        AnswerNextBox(seen, c.click);
        EXPECT_EQ(zp::MessageDlg("The question", c.type, c.buttons, 0), c.result);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.title, "Zoetrel Qt test");
        EXPECT_EQ(seen.text, "The question");
        EXPECT_EQ(seen.buttons, c.offered);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
    }
}

TEST_F(QtForms, AMessageDlgFromAnotherThreadIsShownOnTheUserInterfaceThread) {
    TBoxSeen seen;
    AnswerNextBox(seen, QMessageBox::Retry);
    // -1 means not answered yet; the worker overwrites it when MessageDlg returns.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = zp::MessageDlg("From the worker", zp::mtError, {zp::mbAbort, zp::mbRetry}, 0); });
    // The worker's call waits for this thread to show the box, so this thread has to keep Qt's
    // loop running.
    const bool answered = RunQtUntil([&] { return answer != -1; });
    // Joined before the ASSERT: leaving the test with a joinable std::thread would terminate the
    // process.
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer, zp::mrRetry);
    EXPECT_TRUE(seen.onMainThread);
    EXPECT_EQ(seen.text, "From the worker");
}

// ---- runs ---------------------------------------------------------------------------------
TEST_F(QtForms, ARunHandsEveryFrameOverThroughQtsLoopAndTheWindowShowsTheLast) {
    TRig rig(8, 4);
    rig.form.Show();
    rig.Load(NumberedFile("qt_run.flc", 5));
    rig.player->Play();
    // OnStop is raised before the run has quite finished, so the wait also asks for the run to be
    // inactive.
    ASSERT_TRUE(RunQtUntil([&] { return rig.stops == 1 && !detail::Internals::RunActive(*rig.player); }));
    EXPECT_EQ(rig.frames, 5);
    EXPECT_EQ(rig.Shown(), (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(zp::Application->Backend().ReadWindowPixels(rig.form, pixels, width, height));
    ASSERT_EQ(QSize(width, height), QSize(8, 4));
    // The records are numbered from 0, so the fifth and last one has colour 4.
    EXPECT_EQ(pixels[0], NumberedPixel(4));
    EXPECT_TRUE(rig.Messages().empty());
}

TEST_F(QtForms, DestroyingThePlayerDuringALoopingRunStopsItAndWaits) {
    const zp::TGdiCounts before = zp::LiveGdiObjects();
    auto rig = std::make_unique<TRig>(8, 4);
    rig->form.Show();
    rig->Load(NumberedFile("qt_loop.flc", 3));
    rig->player->LoopPlayback(true);
    rig->player->Play();
    // Seven frames are records 0 to 2, the ring frame, records 1 and 2 and the ring frame again,
    // so the run has looped twice.
    ASSERT_TRUE(RunQtUntil([&] { return rig->frames >= 7; }));
    delete rig->player;  // while the run may be waiting in Synchronize for this thread
    rig->player = nullptr;
    // Read without turning Qt's loop again, so the stop must have been reported during the delete.
    EXPECT_EQ(rig->stops, 1);
    // The form goes with the rig, which allows the comparison with a baseline taken before either
    // existed.
    rig.reset();
    EXPECT_EQ(zp::LiveGdiObjects().Total(), before.Total());
}

}  // namespace
}  // namespace zoetrel::testing
