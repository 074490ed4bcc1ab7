// One playback run at a time: its start, the stop request, and waiting for
// its end without blocking the hand-over the run may be waiting in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runtime/Threads.h"

namespace zoetrel::detail {

// The run's thread reports its phases here; this object reaches the thread
// only to ask it to stop, and only until MarkEnded: the thread frees itself.
//
//   idle --Start--> active --MarkEnding--> ending --MarkEnded--> idle
//
// An active run may be paused: its thread then parks in AwaitTurn before its
// next frame until it is resumed, stepped or stopped. Start and MarkEnding
// clear the pause, so it never outlives its run.
//
// Like the player's other locks its lock is taken alone: while it is held
// only the thread's own start lock is taken (by Resume; Terminate and WakeUp
// take none), and nothing waits but on its own condition variables, which
// release it.
class TPlaybackRun {
public:
    TPlaybackRun() = default;
    TPlaybackRun(const TPlaybackRun&) = delete;
    TPlaybackRun& operator=(const TPlaybackRun&) = delete;

    // Resumes the suspended `thread` as the new run, which frees itself and
    // must call MarkEnded last. Refused (false, `thread` freed unstarted)
    // while a run is active.
    bool Start(std::unique_ptr<zp::TThread> thread);
    // Reaches a run that is still starting as well as one that plays.
    void RequestStop();
    // Returns once the run active at the call has ended; on the user-interface thread it keeps
    // the synchronize queue running meanwhile. From the run's own thread it
    // would never return, so there it throws.
    void Wait();

    // Pausing the active run; all do nothing without one.
    void Pause();
    void Resume();
    bool Paused() const;
    void Step();           // one more frame while paused
    void RequestRedraw();  // while paused: show the held picture once more

    bool Active() const;       // started and not ended
    bool Ending() const;       // the run left its loop and only tears down
    bool IsRunThread() const;  // the caller is the active run's thread

    // Called by the run's thread.
    enum class TTurn {
        Play,    // not paused: the next frame, paced as usual
        Resume,  // resumed after a pause: the next frame, pacing restarts now
        Step,    // paused: one frame at once, then back to waiting
        Redraw,  // paused: show the held picture again, then ask once more
        Stop,    // stopped while paused: leave the loop
    };
    // Before each frame: returns at once unless paused, else waits (without
    // spinning) for a resume, a step, a redraw request or a stop.
    TTurn AwaitTurn();
    void MarkEnding();
    // After it returns the owner may be gone: the thread touches nothing of it.
    void MarkEnded();

private:
    enum class TPhase { Idle, Active, Ending };
    void ClearPause();  // under lock_

    mutable std::mutex lock_;
    std::condition_variable ended_;  // notified under lock_ when the phase turns Idle
    std::condition_variable turn_;   // notified under lock_ when a paused run's turn may have come
    TPhase phase_ = TPhase::Idle;
    zp::TThread* thread_ = nullptr;  // alive until MarkEnded, which needs lock_
    std::thread::id threadId_;
    std::uint64_t runsStarted_ = 0;  // tells a waiter its run ended even if the next one began
    bool paused_ = false;
    bool redraw_ = false;
    int steps_ = 0;  // frames asked for by Step and not yet begun
};

}  // namespace zoetrel::detail
