// Thread stress: the user-interface thread throws Play, Stop, Open, Destroy,
// colour changes and setting toggles at running playback, in an order drawn
// from a fixed seed. Nothing may deadlock (a watchdog fails the test when a
// step hangs) and QueryFlicInfo must stay consistent throughout.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "Reliability.h"
#include "platform/Probes.h"

#if defined(__SANITIZE_THREAD__)
#define ZOETREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOETREL_UNDER_TSAN 1
#endif
#endif

namespace zoetrel::reliability {
namespace {

#ifdef ZOETREL_UNDER_TSAN
constexpr int kIterations = 600;
constexpr int kShortRuns = 60;
#else
constexpr int kIterations = 3000;
constexpr int kShortRuns = 300;
#endif
constexpr int kIterationCap = 10 * kIterations;
constexpr int kFrames = 6;
constexpr int kStepTimeoutMs = 5000;

// Aborts the test binary when no step completes within the timeout: a
// deadlocked Open or Destroy cannot be bounded from its own thread.
class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void Step(const char* action) {
        std::lock_guard lock(mutex_);
        ++steps_;
        action_ = action;
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        long seen = steps_;
        while (!done_) {
            const bool moved = changed_.wait_for(lock, std::chrono::milliseconds(kStepTimeoutMs),
                                                 [&] { return done_ || steps_ != seen; });
            if (!moved) {
                std::fprintf(stderr, "stress: no progress for %d ms after \"%s\"\n", kStepTimeoutMs, action_);
                std::abort();
            }
            seen = steps_;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    long steps_ = 0;
    const char* action_ = "start";
    bool done_ = false;
    std::thread thread_;
};

class ThreadStress : public ReliabilityTest {
protected:
    void SetUp() override {
        ReliabilityTest::SetUp();
        path_ = WriteAnimation("anim", kFrames, 1);
        Recreate();
    }

    void Recreate() {
        TZoetrel& player = NewPlayer(path_, false);
        player.PlaySpeed(plCustom);
        player.CustomSpeed(0);
        // Handlers run on the playback thread and call back into the player.
        events_.onFrame = [this, &player](int) {
            TFlicInfo info{};
            player.QueryFlicInfo(info);
            if (info.CurrentFrame < 0 || info.CurrentFrame > kFrames || info.State != stPlay) ++badInfoInHandler_;
        };
        events_.onStop = [this, &player] {
            if (restartFromOnStop_.exchange(false)) player.Play();
        };
        Watch(player, events_);
    }

    void ExpectConsistentInfo() {
        TFlicInfo info{};
        Player().QueryFlicInfo(info);
        ASSERT_TRUE(info.State == stPlay || info.State == stStop || info.State == stNone) << int(info.State);
        // Before the first header has been read everything is 0.
        if (info.Frames != 0) {
            EXPECT_EQ(info.Width, kWidth);
            EXPECT_EQ(info.Height, kHeight);
            EXPECT_EQ(info.Frames, kFrames);
        }
        EXPECT_GE(info.CurrentFrame, 0);
        EXPECT_LE(info.CurrentFrame, kFrames);
        EXPECT_GE(info.FramesPlayed, 0);
    }

    // One action, drawn by `choice`; returns its name for the watchdog.
    const char* Act(int choice, std::mt19937& random) {
        TZoetrel& player = Player();
        switch (choice) {
            case 0: player.Play(); return "Play";
            case 1: player.Stop(); return "Stop";
            case 2:
                try {
                    player.Open();
                } catch (const zp::EInOutError&) {
                    ADD_FAILURE() << "Open of a good file failed";
                }
                return "Open";
            case 3: Recreate(); return "Destroy and Create";
            case 4: player.Contrast(std::uniform_real_distribution<double>(-0.5, 2.5)(random)); return "Contrast";
            case 5: player.Brightness(static_cast<std::uint8_t>(random())); return "Brightness";
            case 6: player.LoopPlayback(!player.LoopPlayback()); return "LoopPlayback";
            case 7: player.PlayFrom(player.PlayFrom() == plRAM ? plDisk : plRAM); return "PlayFrom";
            case 8: player.ReadBig(!player.ReadBig()); return "ReadBig";
            case 9: player.CustomSpeed(static_cast<std::int32_t>(random() % 3)); return "CustomSpeed";
            case 10: restartFromOnStop_ = true; return "Play again from OnStop";
            case 11: player.Extend256Palette(!player.Extend256Palette()); return "Extend256Palette";
            default: zp::CheckSynchronize(static_cast<int>(random() % 3)); return "pump";
        }
    }

    std::string path_;
    RunEvents events_;
    std::atomic<bool> restartFromOnStop_{false};
    std::atomic<int> badInfoInHandler_{0};
};

TEST_F(ThreadStress, InterleavedCallsAgainstRunningPlayback) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> pick(0, 14);  // pumping is drawn more often than the rest
    Watchdog watchdog;
    // How many calls meet a running playback depends on scheduling: a loaded
    // machine gets more steps, never a weaker test.
    int duringRuns = 0;
    for (int i = 0; (i < kIterations || duringRuns <= kIterations / 10) && i < kIterationCap; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        if (detail::Internals::Playing(Player())) ++duringRuns;
        watchdog.Step(Act(pick(random), random));
        ExpectConsistentInfo();
        if (HasFatalFailure()) return;
    }
    restartFromOnStop_ = false;
    Player().Stop();
    ASSERT_TRUE(WaitForRunEnd(Player()));
    watchdog.Step("end");
    EXPECT_GT(duringRuns, kIterations / 10) << "too few calls met a running playback";
    EXPECT_EQ(badInfoInHandler_, 0) << "QueryFlicInfo was out of range inside OnFrameChange";
    EXPECT_GT(events_.frames, 0) << "no frame was ever shown";
    EXPECT_GT(events_.stops, 0);
}

// Colour changes hammered at runs of one frame, so that many land while a
// surface is being set up or torn down: no palette object may outlive a run.
TEST_F(ThreadStress, ColourChangesDuringSetUpAndTearDown) {
    TZoetrel& player = NewPlayer(WriteAnimation("short", 1, 0));
    ASSERT_EQ(OpenInMemory(), Outcome::Opens);
    RunEvents events;
    Watch(player, events);
    for (int run = 0; run < kShortRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        player.Play();
        int change = 0;
        ASSERT_TRUE(PumpUntil([&] {
            if (++change % 2) {
                player.Contrast(0.5 + (change % 7) / 4.0);
            } else {
                player.Brightness(static_cast<std::uint8_t>(change));
            }
            return !detail::Internals::RunActive(player);
        })) << "the run did not end";
        ASSERT_EQ(zp::LiveGdiObjects().Total(), 0);
    }
    EXPECT_EQ(events.stops, kShortRuns);
}

// Pause, Resume and StepFrame thrown at a looping run, from both threads,
// among stops, plays and reopenings: nothing may deadlock, and every frame a
// run shows follows the one before (FramesPlayed one more, CurrentFrame
// following it round the loop).
TEST_F(ThreadStress, PauseResumeAndStepStormAgainstALoopingRun) {
    TZoetrel& player = Player();
    ASSERT_EQ(OpenInMemory(), Outcome::Opens);
    player.LoopPlayback(true);
    std::atomic<int> lastPlayed{0}, outOfOrder{0};
    events_.onFrame = [&](int) {
        TFlicInfo info{};
        player.QueryFlicInfo(info);
        const int previous = lastPlayed.exchange(info.FramesPlayed);
        if (info.FramesPlayed != 1 && info.FramesPlayed != previous + 1) ++outOfOrder;
        if (info.CurrentFrame != info.FramesPlayed % kFrames) ++outOfOrder;
        if (info.FramesPlayed % 7 == 0) player.Pause();
    };
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> pick(0, 13);
    Watchdog watchdog;
    int whilePaused = 0;
    for (int i = 0; i < kIterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        if (player.Paused()) ++whilePaused;
        const char* action = "pump";
        switch (pick(random)) {
            case 0: player.Play(); action = "Play"; break;
            case 1: player.Stop(); action = "Stop"; break;
            case 2:
            case 3: player.Pause(); action = "Pause"; break;
            case 4:
            case 5: player.Resume(); action = "Resume"; break;
            case 6:
            case 7: player.StepFrame(); action = "StepFrame"; break;
            case 8: player.Open(); action = "Open"; break;
            case 9: player.CustomSpeed(static_cast<std::int32_t>(random() % 3)); action = "CustomSpeed"; break;
            default: zp::CheckSynchronize(static_cast<int>(random() % 3)); break;
        }
        watchdog.Step(action);
        ExpectConsistentInfo();
        if (HasFatalFailure()) return;
    }
    player.Stop();
    ASSERT_TRUE(WaitForRunEnd(player));
    watchdog.Step("end");
    EXPECT_FALSE(player.Paused());
    EXPECT_EQ(outOfOrder, 0) << "a run showed a frame out of its order";
    EXPECT_GT(whilePaused, kIterations / 10) << "too few calls met a paused run";
    EXPECT_GT(events_.frames, 0);
}

// The interleaving above meets this now and then; here it is made to happen.
// Looping is turned off after frame N - 1 is shown, so the run shows the
// ring frame N and ends: nothing may then report a current frame past N.
TEST_F(ThreadStress, LoopingTurnedOffBeforeTheRingFrameKeepsCurrentFrameInRange) {
    TZoetrel& player = Player();
    ASSERT_EQ(OpenInMemory(), Outcome::Opens);
    player.LoopPlayback(true);
    events_.onFrame = [this, &player](int shown) {
        if (shown == kFrames) player.LoopPlayback(false);
        TFlicInfo info{};
        player.QueryFlicInfo(info);
        if (info.CurrentFrame > kFrames) ++badInfoInHandler_;
    };
    ASSERT_TRUE(PlayToEnd(plRAM, events_));
    EXPECT_EQ(events_.frames, kFrames + 1) << "the ring frame was not shown";
    EXPECT_EQ(badInfoInHandler_, 0) << "OnFrameChange saw a current frame past the ring frame";
    TFlicInfo info{};
    player.QueryFlicInfo(info);
    EXPECT_LE(info.CurrentFrame, kFrames);
}

// The system palette use that a run switched to no static colours must be
// switched back at its end, also when Extend256Palette was turned off during
// the run: otherwise every other window is left without its static colours.
TEST_F(ThreadStress, SystemPaletteIsRestoredWhenExtend256PaletteChangesDuringARun) {
    TZoetrel& player = Player();
    ASSERT_EQ(OpenInMemory(), Outcome::Opens);
    player.Extend256Palette(true);
    player.LoopPlayback(true);
    events_.onFrame = [&player](int shown) {
        if (shown == 2) player.Extend256Palette(false);
        if (shown == 5) player.Stop();
    };
    ASSERT_TRUE(PlayToEnd(plRAM, events_));
    EXPECT_EQ(zp::GetSystemPaletteUse(player.Canvas()->Handle()), zp::SYSPAL_STATIC);
}

}  // namespace
}  // namespace zoetrel::reliability
