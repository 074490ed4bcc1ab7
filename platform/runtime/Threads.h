// Threads with a hand-over to the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/runtime/System.h"

namespace zp {

// The user-interface thread: the one that loaded the platform library.
bool IsMainThread();

// A thread that is not FreeOnTerminate is terminated and joined by the
// destructor; a derived class whose Execute uses its own members must
// Terminate and WaitFor in its destructor, as those die first.
class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();                 // starts a suspended thread (once)
    void Terminate();              // also ends a SleepUntilTick in progress
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void FreeOnTerminate(bool v) { freeOnTerminate_ = v; }  // before Resume
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    std::thread::id ThreadID() const { return id_; }
    // Waits for Execute to return, keeping the synchronize queue running when
    // called on the user-interface thread. Not for FreeOnTerminate threads.
    void WaitFor();

    // Ends the thread's SleepUntilTick in progress, or its next one if none
    // is: the thread is to look at its state again before the tick.
    void WakeUp();
    // Whether the thread keeps to the user-interface thread's core (before
    // Resume): for a thread whose work only takes turns with that thread's
    // through Synchronize, so a frame's data stays in one core's caches.
    void KeepWithMainThread(bool v) { keepWithMain_ = v; }

    // Runs `method` on the user-interface thread and waits until it has run;
    // on that thread itself it just calls it. Exceptions come back to the caller.
    static void Synchronize(const std::function<void()>& method);
    // The same for a caller with nothing to do before the tick `quietUntil`
    // (of GetTickCount), if given: it sleeps until then before it looks whether
    // the call has run, so a call that ends meanwhile costs no wake-up. Off the
    // user-interface thread it returns once the call has run, and not before
    // that tick.
    static void Synchronize(const std::function<void()>& method, std::optional<std::uint32_t> quietUntil);

protected:
    virtual void Execute() = 0;
    // Sleeps until GetTickCount() reaches `tick`; false when Terminate or
    // WakeUp ended it sooner. Synchronize's quiet time sleeps this way too.
    bool SleepUntilTick(std::uint32_t tick);

private:
    static void Run(TThread* self);
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool freeOnTerminate_ = false;
    bool started_ = false;
    bool keepWithMain_ = false;
    std::mutex startLock_;  // held by Resume until the thread's book-keeping is done
    std::atomic<bool> wakeUp_{false};         // a WakeUp not yet seen by a sleep
    std::atomic<std::uint32_t> sleepEnds_{0};  // bumped by WakeUp and Terminate; the sleep waits on it
    std::thread::id id_;
    std::thread thread_;
};

// Runs what other threads queued with Synchronize; waits up to timeoutMs for
// the first item. Returns whether anything ran. User-interface thread only.
bool CheckSynchronize(int timeoutMs = 0);

// Ends a CheckSynchronize wait (and the backend's event wait) early, so the
// user-interface thread can sleep until there is work instead of polling.
void WakeMainThread();
// The backend's way to interrupt its own event wait (called under a lock: it
// must only post, e.g. an SDL user event). Null removes it.
void SetMainThreadWaker(std::function<void()> waker);

}  // namespace zp
