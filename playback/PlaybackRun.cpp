#include "playback/PlaybackRun.h"

namespace zoetrel::detail {
namespace {

// MarkEnded wakes the pumping thread at once; the slice only bounds a wake-up
// that a nested message loop took first.
constexpr int kPumpSliceMs = 50;

}  // namespace

bool TPlaybackRun::Start(std::unique_ptr<zp::TThread> thread) {
    std::lock_guard hold(lock_);
    if (phase_ != TPhase::Idle) return false;
    thread->FreeOnTerminate(true);
    thread->Resume();
    // The thread cannot free itself yet: its MarkEnded waits for lock_.
    threadId_ = thread->ThreadID();
    thread_ = thread.release();
    phase_ = TPhase::Active;
    ++runsStarted_;
    ClearPause();
    return true;
}

void TPlaybackRun::RequestStop() {
    std::lock_guard hold(lock_);
    if (thread_) thread_->Terminate();
    turn_.notify_all();
}

// Wakes the run's thread from its pacing sleep, so the pause holds at once.
void TPlaybackRun::Pause() {
    std::lock_guard hold(lock_);
    if (phase_ != TPhase::Active) return;
    paused_ = true;
    if (thread_) thread_->WakeUp();
}

void TPlaybackRun::Resume() {
    std::lock_guard hold(lock_);
    ClearPause();
    turn_.notify_all();
}

bool TPlaybackRun::Paused() const {
    std::lock_guard hold(lock_);
    return paused_;
}

void TPlaybackRun::Step() {
    std::lock_guard hold(lock_);
    if (!paused_) return;
    ++steps_;
    turn_.notify_all();
}

void TPlaybackRun::RequestRedraw() {
    std::lock_guard hold(lock_);
    if (!paused_) return;
    redraw_ = true;
    turn_.notify_all();
}

TPlaybackRun::TTurn TPlaybackRun::AwaitTurn() {
    std::unique_lock hold(lock_);
    if (!paused_) return TTurn::Play;
    turn_.wait(hold, [&] { return !paused_ || steps_ > 0 || redraw_ || thread_->Terminated(); });
    if (thread_->Terminated()) return TTurn::Stop;
    if (!paused_) return TTurn::Resume;
    if (steps_ > 0) {
        --steps_;
        return TTurn::Step;
    }
    redraw_ = false;
    return TTurn::Redraw;
}

void TPlaybackRun::Wait() {
    std::unique_lock hold(lock_);
    if (phase_ == TPhase::Idle) return;
    if (threadId_ == std::this_thread::get_id()) throw zp::Exception("a playback run cannot wait for its own end");
    const std::uint64_t run = runsStarted_;
    auto over = [&] { return phase_ == TPhase::Idle || runsStarted_ != run; };
    if (!zp::IsMainThread()) {
        ended_.wait(hold, over);
        return;
    }
    // The run may be blocked in Synchronize, waiting for this very thread.
    while (!over()) {
        hold.unlock();
        zp::CheckSynchronize(kPumpSliceMs);
        hold.lock();
    }
}

bool TPlaybackRun::Active() const {
    std::lock_guard hold(lock_);
    return phase_ != TPhase::Idle;
}

bool TPlaybackRun::Ending() const {
    std::lock_guard hold(lock_);
    return phase_ == TPhase::Ending;
}

bool TPlaybackRun::IsRunThread() const {
    std::lock_guard hold(lock_);
    return phase_ != TPhase::Idle && threadId_ == std::this_thread::get_id();
}

void TPlaybackRun::MarkEnding() {
    std::lock_guard hold(lock_);
    if (phase_ == TPhase::Active) phase_ = TPhase::Ending;
    ClearPause();
}

void TPlaybackRun::ClearPause() {
    paused_ = false;
    redraw_ = false;
    steps_ = 0;
}

void TPlaybackRun::MarkEnded() {
    {
        std::lock_guard hold(lock_);
        phase_ = TPhase::Idle;
        thread_ = nullptr;
        threadId_ = {};
        ended_.notify_all();
    }
    // `this` may be gone from here on; the wake-up is the platform's own.
    zp::WakeMainThread();
}

}  // namespace zoetrel::detail
