// PlayerWidget in a Qt program: the first frame of real files, 1:1 and
// stretched, as QWidget::grab() shows it; the size hint following AutoSize;
// the player following the layout in the picture's proportions; the first
// frame shown after open, before Play; destruction during a run.
#include <QVBoxLayout>

#include "playback/Rig.h"
#include "qt/PlayerWidget.h"
#include "platform/Probes.h"
#include "qt/QtRig.h"

namespace zoetrel::testing {
namespace {

using PlayerWidgetTest = QtBackendTest;

// Plays `view`'s file and stops it after the first frame, which stays shown.
bool ShowFirstFrame(qt::PlayerWidget& view) {
    // Atomic, so the count holds whichever thread calls OnStop.
    std::atomic<int> stops{0};
    TZoetrel& player = *view.player();
    player.OnFrameChange([&](zp::TObject*) { player.Stop(); });
    player.OnStop([&](zp::TObject*) { ++stops; });
    player.Play();
    // OnStop alone is not taken as the end: the run must also be inactive before a caller grabs
    // the widget or plays again.
    const bool stopped = RunQtUntil([&] { return stops == 1 && !detail::Internals::RunActive(player); });
    // Both handlers capture locals of this function by reference, so they have to be gone before
    // it returns.
    player.OnFrameChange(nullptr);
    player.OnStop(nullptr);
    return stopped;
}

// The bounds are those of the player inside the widget, which are smaller than the widget itself
// when the picture leaves margins.
QRect PlayerBounds(const qt::PlayerWidget& view) {
    const TZoetrel& player = *view.player();
    return {player.Left(), player.Top(), player.Width(), player.Height()};
}

// Each pixel of `picture`, `factor` times as wide and high.
bool IsBlownUp(const QImage& stretched, const QImage& picture, int factor) {
    // The size check comes first because it keeps x / factor and y / factor inside `picture`. With
    // factor 2, columns 4 and 5 must both equal column 2, so smoothing between pixels would fail.
    if (stretched.size() != picture.size() * factor) return false;
    for (int y = 0; y < stretched.height(); ++y)
        for (int x = 0; x < stretched.width(); ++x)
            if (stretched.pixel(x, y) != picture.pixel(x / factor, y / factor)) return false;
    return true;
}

class PlayerWidgetCorpusTest : public PlayerWidgetTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PlayerWidgetCorpusTest, GrabShowsTheExpectedFirstFrameOneToOneAndStretched) {
    const std::vector<Expected> corpus = LoadCorpus();
    const Expected* expected = FindCorpusFile(corpus, GetParam());
    if (!expected) GTEST_SKIP() << "no corpus beside the checkout (" << CorpusDir() << ")";
    // Checked before the sizes and hashes are used, as front() below needs at least one frame
    // hash.
    ASSERT_EQ(expected->open, "ok");

    qt::PlayerWidget view;
    view.player()->FileName(expected->path);
    view.player()->Open();
    const QSize size(expected->width, expected->height);
    ASSERT_EQ(view.sizeHint(), size);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(ShowFirstFrame(view));
    // Both grabs are brought to RGB32, so the hash and the later pixel comparison work on the same
    // layout.
    const QImage oneToOne = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(oneToOne.size(), size);
    EXPECT_EQ(Sha256Of(oneToOne), expected->framesSha256.front());

    // Doubling both sides keeps the proportions, so the picture has no margins and the whole grab
    // can be compared with the first one.
    view.resize(size * 2);
    EXPECT_EQ(view.player()->Width(), expected->width * 2) << "the player fills the widget";
    ASSERT_TRUE(ShowFirstFrame(view));
    const QImage stretched = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(IsBlownUp(stretched, oneToOne, 2));
}

// Even and odd widths (SUN.CEL's rows are padded in the picture's bitmap),
// FLI and FLC, one frame and many.
INSTANTIATE_TEST_SUITE_P(Corpus, PlayerWidgetCorpusTest, ::testing::Values("lena.fli", "SUN.CEL", "2422.flc"),
                         [](const auto& info) {
                             // GoogleTest takes letters, digits and underscores in a parameter
                             // name, so "lena.fli" becomes "lena_fli".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(PlayerWidgetTest, TheSizeHintIsTheAnimationsSizeWithAutoSizeAndTheLayoutStretchesThePlayer) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Without margins the view gets the window's whole area, which the exact sizes below rely on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new qt::PlayerWidget;
    layout->addWidget(view);
    EXPECT_EQ(view->sizeHint(), QSize(320, 240)) << "the player's own size before any file";

    view->player()->FileName(NumberedFile("qt_hint.flc", 2, true, 36, 20));
    view->player()->Open();
    EXPECT_EQ(view->sizeHint(), QSize(36, 20));
    // Takes the window to the layout's hint, and so to the view's 36 x 20.
    window.adjustSize();
    window.show();
    EXPECT_EQ(view->size(), QSize(36, 20));
    EXPECT_EQ(QSize(view->player()->Width(), view->player()->Height()), QSize(36, 20));

    window.resize(90, 70);
    ASSERT_TRUE(RunQtUntil([&] { return view->size() == QSize(90, 70); }));
    // 90 / 36 is 2.5 and 70 / 20 is 3.5. The smaller factor wins, giving 90 x 50 and leaving 20
    // rows, 10 above and 10 below.
    EXPECT_EQ(PlayerBounds(*view), QRect(0, 10, 90, 50)) << "the picture's proportions, in the middle";
    EXPECT_EQ(QSize(view->Form()->ClientWidth(), view->Form()->ClientHeight()), QSize(90, 70));

    // The second file is 50 x 10. Had the player followed it, the hint would change and the
    // picture would be 90 x 18 instead of 90 x 50.
    view->player()->AutoSize(false);
    view->player()->FileName(NumberedFile("qt_hint2.flc", 2, true, 50, 10));
    view->player()->Open();
    EXPECT_EQ(view->sizeHint(), QSize(36, 20)) << "without AutoSize the hint stays";
    EXPECT_EQ(PlayerBounds(*view), QRect(0, 10, 90, 50));
}

// Plays `view`'s file once to its end at full speed.
bool PlayToTheEnd(qt::PlayerWidget& view) {
    // Nothing here calls Stop, so the player must not be looping; otherwise the count stays at 0
    // until RunQtUntil gives up.
    std::atomic<int> stops{0};
    TZoetrel& player = *view.player();
    player.PlaySpeed(plCustom);
    player.CustomSpeed(0);
    player.OnStop([&](zp::TObject*) { ++stops; });
    player.Play();
    const bool stopped = RunQtUntil([&] { return stops == 1 && !detail::Internals::RunActive(player); });
    player.OnStop(nullptr);
    return stopped;
}

TEST_F(PlayerWidgetTest, OpenShowsTheFirstFrameLetterboxedUntilARunShowsItsOwn) {
    qt::PlayerWidget view;
    ASSERT_FALSE(view.open(NumberedFile("qt_poster.flc", 2, false, 40, 20)).Refused());
    view.resize(100, 100);
    view.show();
    ASSERT_TRUE(RunQtUntil([&] { return view.size() == QSize(100, 100); }));
    // 40 x 20 grows by 2.5 to 100 x 50, which leaves 25 rows above and below.
    EXPECT_EQ(PlayerBounds(view), QRect(0, 25, 100, 50));
    // Grabs anew at each call, so the same point can be compared before and after the run. The
    // mask drops the alpha byte.
    const auto colourAt = [&](int x, int y) { return view.grab().toImage().pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(colourAt(50, 50), NumberedPixel(0)) << "the first frame, before Play";
    // Row 30 lies within the picture's rows 25 to 74, while row 10, read next, lies above them.
    EXPECT_EQ(colourAt(2, 30), NumberedPixel(0)) << "across the whole width";
    EXPECT_NE(colourAt(50, 10), NumberedPixel(0)) << "the margin above the picture";
    ASSERT_TRUE(PlayToTheEnd(view));
    EXPECT_EQ(colourAt(50, 50), NumberedPixel(1)) << "the run's last frame, not the poster";
}

TEST_F(PlayerWidgetTest, ANarrowWindowKeepsAPictureOneCanSee) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new qt::PlayerWidget;
    layout->addWidget(view);
    ASSERT_FALSE(view->open(NumberedFile("qt_narrow.flc", 2, true, 320, 200)).Refused());
    // Half of the file's 320 x 200.
    EXPECT_EQ(view->minimumSizeHint(), QSize(160, 100));
    window.show();
    window.resize(5, 400);
    // The condition is never true, so this just lets Qt handle events until the limit of 100 runs
    // out.
    RunQtUntil([&] { return false; }, 100);
    EXPECT_GE(view->width(), 160);
    EXPECT_GE(view->player()->Width(), 160);
    // Multiplied crosswise to avoid a rounded division: 160 x 100 gives 32000 on both sides.
    EXPECT_EQ(view->player()->Width() * 200, view->player()->Height() * 320) << "in proportion";
}

TEST_F(PlayerWidgetTest, DestroyingTheWidgetDuringALoopingRunEndsTheRun) {
    // Counted before the widget exists, so the comparison at the end covers what the widget and
    // its run created.
    const zp::TGdiCounts before = zp::LiveGdiObjects();
    auto view = std::make_unique<qt::PlayerWidget>();
    std::atomic<int> frames{0}, stops{0};
    TZoetrel& player = *view->player();
    player.OnFrameChange([&](zp::TObject*) { ++frames; });
    player.OnStop([&](zp::TObject*) { ++stops; });
    player.FileName(NumberedFile("qt_destroy.flc", 3));
    player.Open();
    player.LoopPlayback(true);
    player.PlaySpeed(plCustom);
    player.CustomSpeed(0);
    view->show();
    player.Play();
    // Ten frames of a three-frame file mean that the run has gone round the loop and is still
    // going.
    ASSERT_TRUE(RunQtUntil([&] { return frames >= 10; }));
    // No events are processed between this and the checks, so the destructor itself must end the
    // run and report the stop. `player` refers to a destroyed object from here on.
    view.reset();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(zp::LiveGdiObjects().Total(), before.Total());
}

}  // namespace
}  // namespace zoetrel::testing
