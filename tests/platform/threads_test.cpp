// Threads and the hand-over to the user-interface thread: Synchronize, the
// thread life cycle, and presenting forms painted from either thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/runtime/Threads.h"

namespace {

// Pumps the synchronize queue until `done` or a bound of about five seconds.
template <class Done>
bool PumpUntil(Done done) {
    for (int i = 0; i < 5000 && !done(); ++i) zp::CheckSynchronize(1);
    return done();
}

class TLambdaThread : public zp::TThread {
public:
    TLambdaThread(std::function<void(TLambdaThread&)> body, std::atomic<bool>* destroyed = nullptr)
        : zp::TThread(true), body_(std::move(body)), destroyed_(destroyed) {}
    // Execute uses body_, which dies before the base destructor's join.
    ~TLambdaThread() override {
        if (!FreeOnTerminate()) {
            Terminate();
            WaitFor();
        }
        if (destroyed_) destroyed_->store(true);
    }
    using zp::TThread::SleepUntilTick;
    using zp::TThread::Terminated;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TLambdaThread&)> body_;
    std::atomic<bool>* destroyed_;
};

TEST(ThreadTest, TheTestRunsOnTheMainThread) { EXPECT_TRUE(zp::IsMainThread()); }

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadWhenItPumps) {
    std::atomic<bool> ranOnMain{false}, returned{false};
    TLambdaThread worker([&](TLambdaThread&) {
        EXPECT_FALSE(zp::IsMainThread());
        zp::TThread::Synchronize([&] { ranOnMain = zp::IsMainThread(); });
        returned = true;
    });
    worker.Resume();
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain);
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_FALSE(zp::CheckSynchronize(0)) << "nothing left queued";
}

TEST(ThreadTest, ExceptionsComeBackToTheCaller) {
    std::string caught;
    TLambdaThread worker([&](TLambdaThread&) {
        try {
            zp::TThread::Synchronize([] { throw std::runtime_error("from the main thread"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    worker.Resume();
    worker.WaitFor();  // pumps the queue meanwhile
    EXPECT_EQ(caught, "from the main thread");
    EXPECT_THROW(zp::TThread::Synchronize([] { throw std::logic_error("direct"); }), std::logic_error);
}

int CoresAllowed() {
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
}

// A thread that only takes turns with the user-interface thread keeps that
// thread on one core while it does (else the scheduler moves it away from the
// frame's data), and gives it back its own cores when it ends or waits.
TEST(ThreadTest, TakingTurnsKeepsTheMainThreadOnOneCoreUntilTheTurnsEnd) {
    const int cores = CoresAllowed();
    if (cores < 2) GTEST_SKIP() << "one core: nothing to keep to";
    std::atomic<int> coresDuringTurns{0}, coresWhileQuiet{0};
    std::atomic<bool> quietDone{false};
    TLambdaThread worker([&](TLambdaThread&) {
        for (int i = 0; i < 8; ++i) zp::TThread::Synchronize([] {});
        zp::TThread::Synchronize([&] { coresDuringTurns = CoresAllowed(); });
        // A caller with a quiet time does not take turns: the pin ends.
        zp::TThread::Synchronize([] {}, zp::GetTickCount());
        zp::TThread::Synchronize([&] { coresWhileQuiet = CoresAllowed(); }, zp::GetTickCount());
        for (int i = 0; i < 8; ++i) zp::TThread::Synchronize([] {});
        quietDone = true;
    });
    worker.KeepWithMainThread(true);
    worker.Resume();
    EXPECT_TRUE(PumpUntil([&] { return quietDone.load(); }));
    worker.WaitFor();
    zp::CheckSynchronize(1);
    EXPECT_EQ(coresDuringTurns, 1);
    EXPECT_EQ(coresWhileQuiet, cores);
    EXPECT_EQ(CoresAllowed(), cores) << "the run's end gives the cores back";
}

TEST(ThreadTest, ManyThreadsSynchronizeInTurn) {
    std::atomic<int> done{0};
    int counter = 0;  // touched only on the main thread
    std::vector<std::unique_ptr<TLambdaThread>> workers;
    for (int i = 0; i < 8; ++i) {
        workers.push_back(std::make_unique<TLambdaThread>([&](TLambdaThread&) {
            for (int k = 0; k < 50; ++k) zp::TThread::Synchronize([&] { ++counter; });
            ++done;
        }));
        workers.back()->Resume();
    }
    EXPECT_TRUE(PumpUntil([&] { return done.load() == 8; }));
    workers.clear();
    EXPECT_EQ(counter, 400);
}

// Calls longer than any spin, and a main thread that is sometimes asleep,
// sometimes busy elsewhere: the caller still waits for each call and sees
// what it wrote (a plain variable, so ThreadSanitizer checks the ordering).
TEST(ThreadTest, ACallerWaitsForItsCallHoweverTheMainThreadIsFound) {
    constexpr int kCalls = 60;
    int written = -1;  // written on the main thread, read by the caller
    std::atomic<int> seen{0}, calls{0};
    TLambdaThread worker([&](TLambdaThread&) {
        for (int k = 0; k < kCalls; ++k) {
            zp::TThread::Synchronize([&, k] {
                if (k % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                written = k;
                ++calls;
            });
            if (written == k) ++seen;
            if (k % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    worker.Resume();
    for (int round = 0; !worker.Finished() && round < 20000; ++round) {
        zp::CheckSynchronize(round % 4 == 0 ? 20 : 1);
        if (round % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    worker.WaitFor();
    EXPECT_EQ(calls.load(), kCalls);
    EXPECT_EQ(seen.load(), kCalls);
}

// A caller with a quiet time returns only once its call has run and its
// tick has come, whichever is later; errors still come back.
TEST(ThreadTest, AQuietCallerWaitsForItsCallAndItsTick) {
    struct Case {
        int quietMs;     // from the call, may be past
        int pumpLateMs;  // how long the main thread leaves the call queued
        bool throws;
    };
    for (const Case c : {Case{20, 0, false}, Case{-5, 0, false}, Case{2, 30, false}, Case{10, 0, true}}) {
        int written = 0;  // written on the main thread, read by the caller
        std::atomic<bool> returned{false}, tickCame{false}, threw{false}, seen{false};
        TLambdaThread worker([&](TLambdaThread&) {
            const std::uint32_t quietUntil = zp::GetTickCount() + static_cast<std::uint32_t>(c.quietMs);
            try {
                zp::TThread::Synchronize(
                    [&] {
                        if (c.throws) throw std::runtime_error("refused");
                        written = 1;
                    },
                    quietUntil);
            } catch (const std::runtime_error&) {
                threw = true;
            }
            tickCame = static_cast<std::int32_t>(zp::GetTickCount() - quietUntil) >= 0;
            seen = written == 1;
            returned = true;
        });
        worker.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pumpLateMs));
        EXPECT_TRUE(PumpUntil([&] { return returned.load(); })) << c.quietMs << " " << c.pumpLateMs;
        worker.WaitFor();
        EXPECT_TRUE(tickCame) << c.quietMs << " " << c.pumpLateMs;
        EXPECT_EQ(seen, !c.throws) << c.quietMs << " " << c.pumpLateMs;
        EXPECT_EQ(threw, c.throws) << c.quietMs << " " << c.pumpLateMs;
    }
}

// A thread's sleep ends at its tick, or at once when woken or terminated,
// also by a wake-up that came before it began; a wake-up ends one sleep only.
TEST(ThreadTest, ASleepEndsAtItsTickOrWhenWokenOrTerminated) {
    enum class TEnd { tick, wakeUpBefore, wakeUpDuring, terminate };
    for (const TEnd end : {TEnd::tick, TEnd::wakeUpBefore, TEnd::wakeUpDuring, TEnd::terminate}) {
        std::atomic<bool> go{false}, asleep{false}, returned{false};
        std::atomic<int> reached{-1}, nextReached{-1};
        TLambdaThread worker([&](TLambdaThread& self) {
            while (!go) std::this_thread::yield();
            const std::uint32_t hour = 3'600'000;
            asleep = true;
            reached = self.SleepUntilTick(zp::GetTickCount() + (end == TEnd::tick ? 5 : hour)) ? 1 : 0;
            if (end != TEnd::terminate) nextReached = self.SleepUntilTick(zp::GetTickCount() + 5) ? 1 : 0;
            returned = true;
        });
        worker.Resume();
        if (end == TEnd::wakeUpBefore) worker.WakeUp();
        go = true;
        ASSERT_TRUE(PumpUntil([&] { return asleep.load(); }));
        if (end == TEnd::wakeUpDuring) worker.WakeUp();
        if (end == TEnd::terminate) worker.Terminate();
        EXPECT_TRUE(PumpUntil([&] { return returned.load(); })) << static_cast<int>(end);
        EXPECT_EQ(reached, end == TEnd::tick ? 1 : 0) << static_cast<int>(end);
        if (end != TEnd::terminate) {
            EXPECT_EQ(nextReached, 1) << static_cast<int>(end);
        }
    }
}

// A stop during a quiet time ends the wait for the tick, never the wait for
// the call: the caller returns once the call has run, long before its tick.
TEST(ThreadTest, TerminatingAQuietCallerEndsItsQuietTimeNotItsCall) {
    std::atomic<bool> posted{false}, returned{false}, ran{false}, sawRun{false};
    TLambdaThread worker([&](TLambdaThread&) {
        posted = true;
        zp::TThread::Synchronize([&] { ran = true; }, zp::GetTickCount() + 3'600'000);
        sawRun = ran.load();
        returned = true;
    });
    worker.Resume();
    ASSERT_TRUE(PumpUntil([&] { return posted.load(); }));
    worker.Terminate();
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    EXPECT_TRUE(sawRun);
}

TEST(ThreadTest, AFreeOnTerminateThreadDeletesItself) {
    std::atomic<bool> destroyed{false};
    auto* worker = new TLambdaThread([](TLambdaThread&) {}, &destroyed);
    worker->FreeOnTerminate(true);
    worker->Resume();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
}

TEST(ThreadTest, DestroyingAThreadTerminatesAndJoinsIt) {
    std::atomic<bool> sawTerminate{false};
    std::atomic<bool> started{false};
    auto worker = std::make_unique<TLambdaThread>([&](TLambdaThread& self) {
        started = true;
        while (!self.Terminated()) zp::TThread::Synchronize([] {});  // needs the main thread to keep pumping
        sawTerminate = true;
    });
    worker->Resume();
    EXPECT_TRUE(PumpUntil([&] { return started.load(); }));
    worker.reset();
    EXPECT_TRUE(sawTerminate);
}

TEST(ThreadTest, AThreadNeverResumedIsDestroyedQuietly) {
    std::atomic<bool> ran{false};
    { TLambdaThread idle([&](TLambdaThread&) { ran = true; }); }
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, AnEscapingExceptionEndsOnlyTheThread) {
    TLambdaThread worker([](TLambdaThread&) { throw std::runtime_error("escaped"); });
    ::testing::internal::CaptureStderr();
    worker.Resume();
    worker.WaitFor();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("escaped"), std::string::npos);
    EXPECT_TRUE(worker.Finished());
}

// ---- presenting ---------------------------------------------------------------
class TRecordingBackend : public zp::TBackend {
public:
    explicit TRecordingBackend(std::atomic<int>* presents) : presents_(presents) {}
    const char* Name() const override { return "recording"; }
    void FormPresent(zp::TForm&) override {
        EXPECT_TRUE(zp::IsMainThread());
        ++*presents_;
    }
    void PumpEvents(int) override {}
    int MessageBox(const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) override { return zp::mrOk; }

private:
    std::atomic<int>* presents_;
};

class PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        zp::Application->UseBackend(std::make_unique<TRecordingBackend>(&presents_), false);
        form_ = std::make_unique<zp::TForm>(nullptr);
        form_->SetBounds(0, 0, 40, 30);
        for (int i = 0; i < 3; ++i) new zp::TGraphicControl(form_.get());
        zp::Application->ProcessMessages();
        presents_ = 0;
    }
    void TearDown() override {
        form_.reset();
        zp::Application->UseHeadless();
    }
    std::atomic<int> presents_{0};
    std::unique_ptr<zp::TForm> form_;
};

TEST_F(PresentTest, ARepaintPresentsOnce) {
    form_->Repaint();
    EXPECT_EQ(presents_, 1);
    form_->Canvas()->FillRect(zp::Rect(0, 0, 5, 5));
    EXPECT_EQ(presents_, 2);
}

TEST_F(PresentTest, PaintFromAnotherThreadIsPresentedByProcessMessages) {
    std::thread painter([&] { form_->Canvas()->FillRect(zp::Rect(0, 0, 5, 5)); });
    painter.join();
    EXPECT_EQ(presents_, 0);
    zp::Application->ProcessMessages();
    EXPECT_EQ(presents_, 1);
    zp::Application->ProcessMessages();
    EXPECT_EQ(presents_, 1) << "presented once";
}

// A paint on the user-interface thread presents what another thread
// painted before it too, each form once, and leaves nothing for later.
TEST_F(PresentTest, PaintOnTheMainThreadAlsoPresentsFormsPaintedElsewhere) {
    zp::TForm other(nullptr);
    other.SetBounds(0, 0, 20, 10);
    zp::Application->ProcessMessages();
    presents_ = 0;
    std::thread painter([&] { other.Canvas()->FillRect(zp::Rect(0, 0, 5, 5)); });
    painter.join();
    form_->Canvas()->FillRect(zp::Rect(0, 0, 5, 5));
    EXPECT_EQ(presents_, 2);
    zp::Application->ProcessMessages();
    EXPECT_EQ(presents_, 2) << "each presented once";
    form_->Canvas()->FillRect(zp::Rect(0, 0, 5, 5));
    EXPECT_EQ(presents_, 3) << "then the painted form alone";
}

}  // namespace
