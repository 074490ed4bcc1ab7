// TPlaybackRun on its own, with trivial thread bodies in place of a player:
// one run at a time, stop requests, and waits that keep the hand-over going.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/PlaybackRun.h"
#include "platform/runtime/Threads.h"
#include "support/Pump.h"

namespace zoetrel::testing {
namespace {

using detail::TPlaybackRun;

// What the bodies and the test thread did, in the order they did it.
class TLog {
public:
    void Add(const std::string& entry) {
        // Bodies add from the run's thread while the test thread adds or reads, so each access
        // takes the lock.
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        // The copy is made under the lock, so callers can index it while bodies go on adding.
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Stands in for a player's thread: it runs whatever body a test hands it, then reports the end of
// the run.
class TBodyThread : public zp::TThread {
public:
    using Body = std::function<void(TBodyThread&)>;
    // Passing true creates the thread suspended, so the body cannot begin before the run starts
    // it.
    TBodyThread(TPlaybackRun& run, Body body, std::atomic<int>& freed)
        : zp::TThread(true), run_(run), body_(std::move(body)), freed_(freed) {}
    // Counts refused threads as well as those that ran; TearDown compares the total with created.
    ~TBodyThread() override { ++freed_; }

protected:
    void Execute() override {
        body_(*this);
        // Comes after the body has returned, so whatever the body logged stands before anything
        // logged after Wait.
        run_.MarkEnded();
    }

private:
    TPlaybackRun& run_;
    Body body_;
    std::atomic<int>& freed_;
};

class PlaybackRunTest : public ::testing::Test {
protected:
    // A thread frees itself just after its run ended: it must be gone before the fixture.
    void TearDown() override { EXPECT_TRUE(PumpUntil([&] { return freed == created; })) << "a thread was not freed"; }

    bool Start(TBodyThread::Body body) {
        // Counted before the outcome is known, because a refused thread is destroyed too and
        // raises freed as well.
        ++created;
        return run.Start(std::make_unique<TBodyThread>(run, std::move(body), freed));
    }
    // Hands one call to the user-interface thread and records where it ran.
    void SynchronizeOnce() {
        zp::TThread::Synchronize([this] { log.Add(zp::IsMainThread() ? "synchronized on the ui" : "synchronized elsewhere"); });
    }

    TPlaybackRun run;
    TLog log;
    int created = 0;
    // Atomic because a thread that ran may raise it while the test thread reads it; created is
    // touched by the test thread alone.
    std::atomic<int> freed{0};
};

TEST_F(PlaybackRunTest, IdleRunNeitherWaitsNorStops) {
    EXPECT_FALSE(run.Active());
    EXPECT_FALSE(run.Ending());
    EXPECT_FALSE(run.IsRunThread());
    run.RequestStop();
    run.Wait();
    EXPECT_FALSE(run.Active());
}

TEST_F(PlaybackRunTest, StopReachesARunThatIsStillStarting) {
    ASSERT_TRUE(Start([](TBodyThread& self) {
        while (!self.Terminated()) std::this_thread::yield();
    }));
    EXPECT_TRUE(run.Active());
    // Nothing waits for the body to begin, so the request may come before its first instruction.
    // If it were lost, the body would spin forever and Wait would not return.
    run.RequestStop();
    run.Wait();
    EXPECT_FALSE(run.Active());
}

TEST_F(PlaybackRunTest, ASecondStartWhileActiveIsRefusedAndItsThreadNeverRuns) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(Start([&](TBodyThread&) {
        log.Add("first");
        while (!release) std::this_thread::yield();
    }));
    EXPECT_FALSE(Start([&](TBodyThread&) { log.Add("second"); }));
    // The first body is still spinning on release, so the one thread freed can only be the second.
    EXPECT_EQ(freed, 1) << "the refused thread is freed at once";
    release = true;
    run.Wait();
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"first"});
}

TEST_F(PlaybackRunTest, ARunCanStartAgainAfterTheLastOneEnded) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Start([&, i](TBodyThread&) { log.Add("run " + std::to_string(i)); })) << "start " << i;
        // Returns once the run has ended, which may be before its thread object is gone; the next
        // Start must succeed even then.
        run.Wait();
        EXPECT_FALSE(run.Active());
    }
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"run 0", "run 1", "run 2"}));
}

TEST_F(PlaybackRunTest, OnlyTheRunsOwnThreadIsTheRunThreadAndItCannotWaitForItself) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(Start([&](TBodyThread&) {
        log.Add(run.IsRunThread() ? "run thread" : "not the run thread");
        try {
            // The end is marked only after this body returns, so a real wait here could never
            // finish. The exception is caught inside the body so that the thread still reaches
            // MarkEnded.
            run.Wait();
            log.Add("waited for itself");
        } catch (const zp::Exception&) {
            log.Add("refused to wait for itself");
        }
        while (!release) std::this_thread::yield();
    }));
    // Both entries are in and the body is held by release, so the next check asks from the test
    // thread while a run is active.
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 2; }));
    EXPECT_FALSE(run.IsRunThread());
    release = true;
    run.Wait();
    EXPECT_FALSE(run.IsRunThread());
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"run thread", "refused to wait for itself"}));
}

TEST_F(PlaybackRunTest, EndingLastsFromTheLoopsEndToTheRunsEnd) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(Start([&](TBodyThread&) {
        log.Add(run.Ending() ? "ending while playing" : "playing");
        // From here until release is set the run is both ending and active, which the test thread
        // checks below.
        run.MarkEnding();
        while (!release) std::this_thread::yield();
    }));
    ASSERT_TRUE(PumpUntil([&] { return run.Ending(); }));
    EXPECT_TRUE(run.Active());
    release = true;
    run.Wait();
    EXPECT_FALSE(run.Ending());
    EXPECT_FALSE(run.Active());
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"playing"});
}

// The run waits in Synchronize for the very thread that waits for the run.
TEST_F(PlaybackRunTest, WaitOnTheUserInterfaceThreadRunsTheHandOversOfABlockedRun) {
    ASSERT_TRUE(Start([&](TBodyThread& self) {
        // The body tests for the stop after the call, so one hand-over happens even if RequestStop
        // came first.
        do SynchronizeOnce();
        while (!self.Terminated());
        log.Add("run done");
    }));
    run.RequestStop();
    run.Wait();  // nothing else pumps: without the pumping this never returns
    log.Add("wait returned");
    std::vector<std::string> entries = log.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "synchronized on the ui");
    // The number of hand-overs depends on timing, so the last two entries are found from the end.
    // With two hand-overs there are four entries and this one is at index 2.
    EXPECT_EQ(entries[entries.size() - 2], "run done");
    EXPECT_EQ(entries.back(), "wait returned");
}

TEST_F(PlaybackRunTest, WaitOnAnotherThreadBlocksUntilTheRunEnded) {
    std::atomic<bool> entered{false};
    ASSERT_TRUE(Start([&](TBodyThread& self) {
        entered = true;
        do SynchronizeOnce();
        while (!self.Terminated());
        log.Add("run done");
    }));
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        run.RequestStop();
        run.Wait();
        log.Add("wait returned");
        waited = true;
    });
    // The body blocks in Synchronize until this thread pumps, so joining the waiter straight away
    // would leave all three threads waiting on each other.
    EXPECT_TRUE(PumpUntil([&] { return waited.load(); }));
    waiter.join();
    std::vector<std::string> entries = log.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "synchronized on the ui");
    EXPECT_EQ(entries[entries.size() - 2], "run done");
    EXPECT_EQ(entries.back(), "wait returned");
    EXPECT_FALSE(run.Active());
}

}  // namespace
}  // namespace zoetrel::testing
