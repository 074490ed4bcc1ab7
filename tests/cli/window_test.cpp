// zoetrel play's window, driven headless: what each key asks of the player,
// the title, the opening scale and where the picture sits as the form is
// resized.
#include <gtest/gtest.h>

#include <mutex>

#include "PlayerWindow.h"
#include "playback/Rig.h"

namespace zoetrel::cli {
namespace {

using zoetrel::testing::NumberedFlic;
using zoetrel::testing::NumberedPixel;
using zoetrel::testing::PumpUntil;
using zoetrel::testing::TempFile;

// Each expected value follows from one scale, the smaller of client over picture in the two
// directions, with the leftover halved and rounded down. For 800x400 and 320x200 that is min(2.5,
// 2) = 2, so the picture is 640x400 and (800 - 640) / 2 = 80 columns lie on the left. For 1x1000
// and 1000x1 the height would be 0.001 of a row; it is raised to 1, and 999 / 2 puts it at row
// 499.
TEST(LetterboxTest, ThePictureFillsOneSideAndIsCentredOnTheOther) {
    struct Case {
        int clientWidth, clientHeight, pictureWidth, pictureHeight;
        // Right and Bottom lie one past the last pixel, so a width is Right - Left: {80, 0, 720,
        // 400} is 640 wide.
        zp::TRect expected;
    };
    const Case cases[] = {
        {320, 200, 320, 200, {0, 0, 320, 200}},    // as it is
        {640, 400, 320, 200, {0, 0, 640, 400}},    // twice, no bars
        {800, 400, 320, 200, {80, 0, 720, 400}},   // wider: bars left and right
        {640, 600, 320, 200, {0, 100, 640, 500}},  // taller: bars above and below
        {333, 189, 37, 21, {0, 0, 333, 189}},      // an integer scale of an odd size
        {100, 100, 3, 2, {0, 16, 100, 83}},        // 66.67 rounds to 67 rows; the odd row goes below
        {101, 50, 2, 1, {0, 0, 100, 50}},          // one column left over goes right
        {1, 1000, 1000, 1, {0, 499, 1, 500}},      // never thinner than a pixel
        {0, 200, 320, 200, {0, 0, 0, 0}},          // nothing to show in
        {16384, 16384, 16384, 1, {0, 8191, 16384, 8192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clientWidth << "x" << c.clientHeight << " for " << c.pictureWidth << "x"
                                        << c.pictureHeight);
        const zp::TRect place = LetterboxRect(c.clientWidth, c.clientHeight, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(place.Left, c.expected.Left);
        EXPECT_EQ(place.Top, c.expected.Top);
        EXPECT_EQ(place.Right, c.expected.Right);
        EXPECT_EQ(place.Bottom, c.expected.Bottom);
    }
}

TEST(OpeningScaleTest, SmallPicturesOpenAtTheFirstWholeScaleThatIsWideEnough) {
    // The scale grows until the width reaches 320, unless the height gets in the way first. 37
    // needs 9, as 8 gives 296 and 9 gives 333. 100 would need 4, but 320 rows would then be 1280,
    // so it stays at 3 with 960 rows; one row more makes 963 at 3 and drops it to 2. A picture
    // without width gets 1.
    struct Case {
        int width, height, scale;
    };
    const Case cases[] = {
        {320, 200, 1}, {640, 480, 1}, {319, 200, 2}, {160, 100, 2}, {37, 21, 9},
        {8, 4, 40},    {1, 1, 320},   {100, 900, 1},  // taller than allowed at 2
        {100, 320, 3}, {100, 321, 2}, {0, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(OpeningScale(c.width, c.height), c.scale);
    }
}

TEST(PlayerTitleTest, NamesTheFrameOnScreenAndTheState) {
    // A looping run goes on counting past the number of frames, so the title has to wrap: (41 - 1)
    // % 40 + 1 = 1, while 40 stays 40 and 0 stays 0.
    auto info = [](int played, TFlicState state) {
        TFlicInfo i{};
        i.Frames = 40;
        i.FramesPlayed = played;
        i.State = state;
        return i;
    };
    struct Case {
        TFlicInfo info;
        bool paused;
        const char* title;
    };
    const Case cases[] = {
        {info(0, stStop), false, "anim.flc - frame 0/40 - stopped"},
        {info(12, stPlay), false, "anim.flc - frame 12/40 - playing"},
        {info(12, stPlay), true, "anim.flc - frame 12/40 - paused"},
        {info(40, stPlay), false, "anim.flc - frame 40/40 - playing"},
        {info(41, stPlay), false, "anim.flc - frame 1/40 - playing"},  // the ring frame: the first picture
        {info(42, stPlay), false, "anim.flc - frame 2/40 - playing"},
        {info(40, stStop), false, "anim.flc - frame 40/40 - stopped"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerTitle("anim.flc", c.info, c.paused), c.title);
}

// The record on screen after `played` frames of a looping numbered file of `frames` records.
int ShownRecord(int played, int frames) {
    // Needs played >= 1. With 5 records, counts 1 to 5 show records 0 to 4, count 6 shows the ring
    // frame, and 7 shows record 1, because the ring frame has taken the place of record 0. Count
    // 11 is the ring frame again: (11 - 5 - 1) % 5 = 0.
    if (played <= frames) return played - 1;
    const int sinceRing = (played - frames - 1) % frames;
    return sinceRing == 0 ? zoetrel::testing::kRingIndex : sinceRing;
}

// A host and its window on a headless form, with the host's events counted.
class PlayerWindowTest : public ::testing::Test {
protected:
    void Open(const writer::Flic& flic, const std::string& name, PlaySettings settings, int scale = 1) {
        // The window was built on the old host, so it goes before that host is replaced. The
        // counters are not set back here: a test that opens twice counts on.
        window_.reset();
        host_ = std::make_unique<TPlayerHost>("play", settings);
        // The host, not host_: its run still reports while host_ is reset.
        host_->OnEvent = [this, host = host_.get()](THostEvent event) {
            if (event == THostEvent::Frame) ++frames_;
            if (event == THostEvent::Stop) ++stops_;
            // A frame reported while the host's count stands at 1 begins a run. Resuming after a
            // pause keeps the count going and adds nothing here, which is how the tests tell a
            // resume from a restart.
            if (event == THostEvent::Frame && host->Info().FramesPlayed == 1) ++runs_;
        };
        file_ = TempFile(name, writer::Write(flic));
        // A failed assertion leaves this helper, not the calling test, and window_ is then still
        // empty.
        ASSERT_TRUE(host_->Open(file_));
        window_ = std::make_unique<TPlayerWindow>(*host_, file_, scale);
        host_->Form().Show();
    }
    void TearDown() override {
        // Window before host, as in Open(). Both must go here and not be left to the destructor:
        // the counters are declared after host_, so they would be destroyed first, while a run
        // that is being shut down can still report into them.
        window_.reset();
        host_.reset();
    }

    static PlaySettings Looping() {
        PlaySettings settings;
        settings.loop = true;
        settings.speed = 0;
        return settings;
    }
    // Pumps until the pause has taken hold: the pass in progress is finished at once at speed 0.
    void Settle() { PumpUntil([] { return false; }, 100); }
    // True when the wait runs out without a further frame. Frames still on their way from before a
    // pause would count as new, so the tests call Settle() first where a run was just paused.
    bool NothingMore() {
        const int seen = frames_;
        return !PumpUntil([&] { return frames_ > seen; }, 150);
    }
    // Calls Update() before each check, so that work the window leaves to Update() gets done while
    // the test waits. The Home tests wait this way; a plain PumpUntil() does not touch the window.
    bool PumpWithUpdates(const std::function<bool()>& done) {
        return PumpUntil([&] {
            window_->Update();
            return done();
        });
    }
    std::string Title() const { return host_->Form().Caption(); }
    // The title carries the name without its directory, and it is taken from the path TempFile()
    // returned, not from the name that was asked for.
    std::string FileName() const { return std::filesystem::path(file_).filename().string(); }
    TZoetrel& Player() { return host_->Player(); }
    zp::TRect PlayerPlace() { return Player().BoundsRect(); }

    std::unique_ptr<TPlayerHost> host_;
    std::unique_ptr<TPlayerWindow> window_;
    std::string file_;
    std::atomic<int> frames_{0}, stops_{0}, runs_{0};
};

TEST_F(PlayerWindowTest, SpacePausesAndResumesWhereItStoppedAndRightStepsWhilePaused) {
    Open(NumberedFlic(6), "keys.flc", Looping());
    host_->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames_ >= 3; }));
    window_->KeyDown("Space");
    EXPECT_TRUE(Player().Paused());
    Settle();
    ASSERT_TRUE(NothingMore());
    const int paused = frames_;
    window_->Update();
    // The same wrap as in the title: 8 frames of a 6-frame loop give (8 - 1) % 6 + 1 = 2. How many
    // frames had played when the pause took hold differs from run to run, so the expected number
    // is worked out from the count.
    const std::string pausedAt = std::to_string((paused - 1) % 6 + 1);
    EXPECT_EQ(Title(), FileName() + " - frame " + pausedAt + "/6 - paused");

    window_->KeyDown("Right");
    // Exactly one more frame; the NothingMore() that follows catches a step that lets the run go
    // on.
    ASSERT_TRUE(PumpUntil([&] { return frames_ == paused + 1; }));
    EXPECT_TRUE(NothingMore());
    EXPECT_TRUE(Player().Paused());

    window_->KeyDown("Space");
    EXPECT_FALSE(Player().Paused());
    // One of these frames was the step, so at least four come from the resumed run.
    ASSERT_TRUE(PumpUntil([&] { return frames_ > paused + 4; }));
    EXPECT_EQ(runs_, 1) << "Space restarted the run instead of resuming it";
    EXPECT_EQ(stops_, 0);
    window_->Update();
    EXPECT_NE(Title().find("- playing"), std::string::npos) << Title();
}

TEST_F(PlayerWindowTest, HomeStartsAgainFromTheFirstFrame) {
    Open(NumberedFlic(6), "home.flc", Looping());
    host_->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames_ >= 3; }));
    window_->KeyDown("Home");
    // The animation loops and would not end by itself, so the one stop counted below comes from
    // Home ending the old run before the second begins.
    ASSERT_TRUE(PumpWithUpdates([&] { return runs_ == 2; }));
    EXPECT_EQ(stops_, 1);
    EXPECT_FALSE(host_->Stopped());

    // Also from a pause; the new run plays.
    window_->KeyDown("Space");
    window_->KeyDown("Home");
    ASSERT_TRUE(PumpWithUpdates([&] { return runs_ == 3; }));
    EXPECT_FALSE(Player().Paused());
    EXPECT_EQ(stops_, 2);
}

TEST_F(PlayerWindowTest, SpaceAfterTheRunHasEndedPlaysItAgain) {
    PlaySettings once;
    once.speed = 0;
    Open(NumberedFlic(3), "again.flc", once);
    host_->Play();
    ASSERT_TRUE(PumpUntil([&] { return host_->Stopped(); }));
    window_->Update();
    EXPECT_EQ(Title(), FileName() + " - frame 3/3 - stopped");
    // A frame drawn by this key would show in the final count, which allows just two runs of 3
    // frames. That count also shows that a run without looping does not play the ring frame.
    window_->KeyDown("Right");  // not paused: nothing
    window_->KeyDown("Space");
    ASSERT_TRUE(PumpUntil([&] { return stops_ == 2; }));
    EXPECT_EQ(frames_, 6);
}

TEST_F(PlayerWindowTest, EscapeAndQQuitAndFTogglesFullScreen) {
    Open(NumberedFlic(2), "quit.flc", PlaySettings{});
    EXPECT_FALSE(window_->QuitAsked());
    window_->KeyDown("F");
    EXPECT_TRUE(host_->Form().FullScreen());
    window_->KeyDown("F");
    EXPECT_FALSE(host_->Form().FullScreen());
    window_->KeyDown("X");
    EXPECT_FALSE(window_->QuitAsked());
    window_->KeyDown("Q");
    EXPECT_TRUE(window_->QuitAsked());
    // The request to quit from Q belongs to the old window, so Escape is tried on a fresh one.
    Open(NumberedFlic(2), "quit.flc", PlaySettings{});
    window_->KeyDown("Escape");
    EXPECT_TRUE(window_->QuitAsked());
}

TEST_F(PlayerWindowTest, ASmallAnimationOpensScaledAndResizingKeepsItsProportions) {
    // 8x4 opens at 40 times, 320x160. At 400x400 the width decides: scale 50, 200 rows, 100 above.
    // At 100x20 the height decides: scale 5, 40 columns, 30 to the left.
    Open(NumberedFlic(3, true, 8, 4), "resize.flc", Looping(), OpeningScale(8, 4));
    zp::TForm& form = host_->Form();
    EXPECT_EQ(form.ClientWidth(), 320);
    EXPECT_EQ(form.ClientHeight(), 160);
    EXPECT_EQ(PlayerPlace().Width(), 320);
    form.WindowResized(400, 400);
    EXPECT_EQ(PlayerPlace().Left, 0);
    EXPECT_EQ(PlayerPlace().Top, 100);
    EXPECT_EQ(PlayerPlace().Width(), 400);
    EXPECT_EQ(PlayerPlace().Height(), 200);
    form.SetBounds(0, 0, 100, 20);
    EXPECT_EQ(PlayerPlace().Left, 30);
    EXPECT_EQ(PlayerPlace().Width(), 40);
    EXPECT_EQ(PlayerPlace().Height(), 20);
}

TEST_F(PlayerWindowTest, APausedPictureIsShownAgainLetterboxedAfterAResize) {
    Open(NumberedFlic(5, true, 8, 4), "paused_resize.flc", Looping(), 10);
    host_->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames_ >= 2; }));
    window_->KeyDown("Space");
    Settle();
    ASSERT_TRUE(NothingMore());
    // Read after Settle() and NothingMore(), when the count stands still; earlier, the record
    // worked out here could be out of date by the time the pixels are compared.
    const int record = ShownRecord(frames_, 5);
    zp::TForm& form = host_->Form();
    // 8x4 in 200x200 is drawn at 25 times, 200x100, and fills rows 50 to 149. The checks below
    // take one pixel in each bar and two opposite corners of the picture.
    form.WindowResized(200, 200);
    // As the command's loop does: repaints first, then what the run hands over.
    ASSERT_TRUE(PumpUntil([&] {
        zp::Application->ProcessMessages();
        return form.Surface()->Pixel(100, 100) == NumberedPixel(record);
    }))
        << "the held picture did not come back";
    EXPECT_EQ(form.Surface()->Pixel(100, 40), zp::clBlack) << "the bar above is the form's colour";
    EXPECT_EQ(form.Surface()->Pixel(100, 151), zp::clBlack) << "the bar below is the form's colour";
    EXPECT_EQ(form.Surface()->Pixel(0, 50), NumberedPixel(record));
    EXPECT_EQ(form.Surface()->Pixel(199, 149), NumberedPixel(record));
    // Bringing the held picture back is a repaint, so it must not be reported as a frame or move
    // the run on.
    EXPECT_TRUE(NothingMore());
}

TEST_F(PlayerWindowTest, PPausesAndSStepsAsInFfplay) {
    Open(NumberedFlic(6), "ffkeys.flc", Looping());
    host_->Play();
    ASSERT_TRUE(PumpUntil([&] { return frames_ >= 3; }));
    window_->KeyDown("P");
    EXPECT_TRUE(Player().Paused());
    Settle();
    ASSERT_TRUE(NothingMore());
    const int paused = frames_;
    window_->KeyDown("S");
    ASSERT_TRUE(PumpUntil([&] { return frames_ == paused + 1; }));
    EXPECT_TRUE(NothingMore());
    EXPECT_TRUE(Player().Paused());
    window_->KeyDown("P");
    EXPECT_FALSE(Player().Paused());
    ASSERT_TRUE(PumpUntil([&] { return frames_ > paused + 3; }));
    window_->KeyDown("S");  // while playing: a pause, then one frame more
    EXPECT_TRUE(Player().Paused());
    Settle();
    EXPECT_TRUE(NothingMore());
    EXPECT_EQ(stops_, 0);
}

// Where someone can answer (a window; here a handler), what went wrong is a
// box naming the file and the reason, after the component's own box, whose
// text is its own; also for a file cut short, which the component raises for.
class FailureBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = zp::SetMessageDlgHandler([this](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            std::lock_guard lock(lock_);
            boxes_.push_back(message);
            // An answer at once, so no box waits for a user. The message is kept under the lock,
            // and Boxes() hands out a copy taken under the same lock.
            return zp::mrAbort;
        });
    }
    // The handler holds this fixture's address and is set for the whole program; left in place, it
    // would be called after the fixture is gone.
    void TearDown() override { zp::SetMessageDlgHandler(previous_); }
    std::vector<std::string> Boxes() {
        std::lock_guard lock(lock_);
        return boxes_;
    }

    zp::TMessageDlgHandler previous_;
    std::mutex lock_;
    std::vector<std::string> boxes_;
};

TEST_F(FailureBoxTest, ARefusalOrDamageIsABoxNamingTheFileAndTheReason) {
    writer::Flic badFirst = NumberedFlic(3);
    // Chunk 0 of record 0 starts after the 128-byte file header and the 16-byte record header, at
    // 144, the offset the reason must name.
    badFirst.frames[0].chunks[0].sizeField = 2;
    const writer::Bytes whole = writer::Write(NumberedFlic(3));
    // Ends 3 bytes into the first chunk's payload: the payload starts at 128 + 16 + 6 = 150 and
    // the file stops at 153, the two offsets in the expected reason. cutThird does the same in
    // record 2, where 1014 + 16 + 6 = 1036.
    const writer::Bytes cut(whole.begin(), whole.begin() + 128 + 16 + 6 + 3);
    // Record 2 starts at 1014: after the header, record 0 (palette and picture) and record 1.
    const writer::Bytes cutThird(whole.begin(), whole.begin() + 1014 + 16 + 6 + 3);
    const std::string belowHeader = ": chunk size 2 is below its 6-byte header";
    const struct {
        const char* name;
        writer::Bytes bytes;
        bool opens;
        std::string componentBox;  // empty: none
        std::string reason;        // the start of what follows "FILE: "
    } cases[] = {
        {"cut.flc", cut, false, "", "frame record 0 at offset 150: the file ends at offset 153"},
        {"first.flc", writer::Write(badFirst), false, "There was an error while attempting to load the selected file.",
         "frame record 0 at offset 144" + belowHeader},
        {"third.flc", cutThird, true, "Playback of ", "stopped after 2 frames: frame record 2 at offset 1036: the file ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(lock_);
            boxes_.clear();
        }
        PlaySettings settings;
        settings.speed = 0;
        TPlayerHost host("play", settings);
        const std::string file = TempFile(c.name, c.bytes);
        ASSERT_EQ(host.Open(file), c.opens);
        if (c.opens) {
            host.Play();
            // Waits for the failure and for both boxes, since the count of boxes is checked right
            // after.
            ASSERT_TRUE(PumpUntil([&] { return host.Failed() && Boxes().size() == 2; }));
        }
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), c.componentBox.empty() ? 1u : 2u);
        if (!c.componentBox.empty()) {
            EXPECT_EQ(boxes.front().rfind(c.componentBox, 0), 0u) << boxes.front();
        }
        // rfind(text, 0) == 0 asks whether the message starts with the text, so what follows the
        // reason is left open. With a single box, front and back are the same one.
        EXPECT_EQ(boxes.back().rfind(file + ": " + c.reason, 0), 0u) << boxes.back();
    }
}

}  // namespace
}  // namespace zoetrel::cli
