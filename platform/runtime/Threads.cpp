// TThread over std::thread and the synchronize queue the user-interface
// thread drains.
#include "platform/runtime/Threads.h"

#include <errno.h>  // program_invocation_short_name
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace zp {
namespace {

// Static initialisation of this library runs on the thread that loads it.
const std::thread::id gMainThread = std::this_thread::get_id();

// Lives on the caller's stack for the length of its Synchronize; queued by
// its own link, so a hand-over allocates nothing.
struct TSyncCall {
    explicit TSyncCall(const std::function<void()>& m) : method(&m) {}
    const std::function<void()>* method;
    TSyncCall* next = nullptr;
    std::atomic<bool> done{false};
    std::exception_ptr error;
};

struct TSyncQueue {
    std::mutex lock;
    std::condition_variable queued;  // wakes CheckSynchronize
    TSyncCall* first = nullptr;
    TSyncCall* last = nullptr;
    std::atomic<bool> work{false};   // a call queued or a wake since the last run; read while spinning
    bool woken = false;              // WakeMainThread without a queued call
    bool mainSleeping = false;       // so notifications go only to a thread that sleeps
    bool mainSpins = true;           // whether the user-interface thread spins before it sleeps
    // Callers sleep on the count of calls run, not on a lock the user-interface
    // thread wants back; it wakes them only when one sleeps.
    std::atomic<std::uint32_t> callsRun{0};
    std::atomic<int> callersSleeping{0};
    std::atomic<int> mainCore{-1};         // where the user-interface thread last ran calls
    std::atomic<bool> followerOnMain{false};  // a caller keeps to that core: spinning there yields
    std::atomic<bool> followerTakesTurns{false};  // a caller takes turns with the user-interface thread
    // The user-interface thread keeps to its core while a caller takes turns
    // with it: left free, the scheduler moves it off a shared core at once,
    // and the frame's data with it. Only that thread touches these two.
    bool mainPinned = false;
    cpu_set_t mainAllowed{};  // its cores before it was pinned
    std::function<void()> waker;     // the backend's way to end its event wait
};

TSyncQueue& Queue() {
    static TSyncQueue* queue = new TSyncQueue;  // threads may still use it during exit
    return *queue;
}

void RunCall(TSyncCall& call) {
    try {
        (*call.method)();
    } catch (...) {
        call.error = std::current_exception();
    }
}

// The other side of a hand-over mostly answers within microseconds; waiting
// that out awake spares a sleep and a wake-up on both sides.
constexpr auto kSpinBudget = std::chrono::microseconds(40);
constexpr auto kSpinWorthwhile = std::chrono::milliseconds(1);
// A look at the clock costs far more than a pause: the budget is checked
// once per this many turns.
constexpr int kTurnsPerClockLook = 64;

// With one core the other thread runs only if this one yields; with more,
// a yield could hand the core to another process for a whole time slice.
bool SharesOneCore() {
    static const bool one = [] {
        cpu_set_t cpus;
        return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1;
    }();
    return one;
}

void Relax(bool yield) {
    if (yield) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // lets a sibling hardware thread run while this one waits
#endif
}

// `yield`: the thread that is to answer shares this one's core.
template <class Ready>
bool SpinUntil(bool yield, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kSpinBudget;
    for (;;) {
        for (int turn = 0; turn < kTurnsPerClockLook; ++turn) {
            if (ready()) return true;
            Relax(yield);
        }
        if (std::chrono::steady_clock::now() >= deadline) return ready();
    }
}

constexpr int kCallsPerBlock = 64;
// The block after a turn is shorter: it only lets the move pass. A trial
// that costs far more than the way it left after a few hand-overs has lost
// already, and ends there.
constexpr int kCallsToSettle = 8;
constexpr int kCallsForAnEarlyVerdict = 16;
constexpr double kClearLoss = 1.5;
// Trials that lose come further apart (four times as far when they lost by
// far), up to the longest gap, as a move to a way that lost costs more than
// its blocks: on a virtual machine an idle core takes long to wake.
constexpr int kBlocksBetweenTrials = 16;
constexpr int kMostBlocksBetweenTrials = 1024;

// A thread that keeps to the user-interface thread's core: the core it is
// bound to (-1: none yet) and the ones it was allowed to start with.
//
// Whether sharing that core pays depends on the frames: a big one is cheaper
// where its data already is, a tiny one cheaper handed across cores without
// a context switch. So the follower times blocks of hand-overs each way and
// keeps the cheaper, trying the other way again now and then, as frames and
// the machine's load change.
struct TCoreFollower {
    int bound = -1;     // the one core it is bound to
    int awayFrom = -1;  // or the one core it keeps off
    bool allowedKnown = false;
    cpu_set_t allowed{};

    bool together = true;   // sharing the core now
    bool trial = false;     // this block tries the way not chosen
    bool settling = true;   // this block follows a turn or the start: not timed
    int calls = 0;          // hand-overs in this block so far
    int blocks = 0;         // since the last trial
    int trialGap = kBlocksBetweenTrials;  // blocks from one trial to the next
    std::chrono::steady_clock::time_point blockStart;
    double cost[2] = {0, 0};  // seconds per hand-over apart, together, smoothed; 0: not timed yet
};
thread_local TCoreFollower tFollower;

// Whether the calling thread may run on `core` at all.
bool MayRunOn(TCoreFollower& follower, int core) {
    if (core < 0 || core >= CPU_SETSIZE) return false;
    if (!follower.allowedKnown)
        follower.allowedKnown = ::sched_getaffinity(0, sizeof follower.allowed, &follower.allowed) == 0;
    return follower.allowedKnown && CPU_ISSET(core, &follower.allowed);
}

// Binds the calling thread to `core`, where the user-interface thread last
// ran a call, when the thread may run there at all.
void FollowToCore(TCoreFollower& follower, int core) {
    if (core == follower.bound || !MayRunOn(follower, core)) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    follower.bound = core;
    follower.awayFrom = -1;
}

// Off the user-interface thread's core: the scheduler would otherwise leave
// a thread that was bound there, and the two would spin in each other's way.
void KeepOffCore(TCoreFollower& follower, int core) {
    if (core == follower.awayFrom || !MayRunOn(follower, core)) return;
    cpu_set_t others = follower.allowed;
    CPU_CLR(core, &others);
    if (CPU_COUNT(&others) == 0 || ::sched_setaffinity(0, sizeof others, &others) != 0) return;
    follower.bound = -1;
    follower.awayFrom = core;
}

void Enqueue(TSyncQueue& queue, TSyncCall& call) {
    (queue.last ? queue.last->next : queue.first) = &call;
    queue.last = &call;
    queue.work.store(true, std::memory_order_release);
}

TSyncCall* TakeFirst(TSyncQueue& queue) {
    TSyncCall* call = queue.first;
    if (!call) return nullptr;
    queue.first = call->next;
    if (!queue.first) queue.last = nullptr;
    return call;
}

void WaitForWork(TSyncQueue& queue, std::unique_lock<std::mutex>& hold, int timeoutMs) {
    auto hasWork = [&] { return queue.first != nullptr || queue.woken; };
    if (hasWork()) return;
    if (queue.mainSpins) {
        hold.unlock();
        const bool yield = SharesOneCore() || queue.followerOnMain.load(std::memory_order_relaxed);
        SpinUntil(yield, [&] { return queue.work.load(std::memory_order_acquire); });
        hold.lock();
        if (hasWork()) return;
    }
    const auto asleep = std::chrono::steady_clock::now();
    queue.mainSleeping = true;
    queue.queued.wait_for(hold, std::chrono::milliseconds(timeoutMs), hasWork);
    queue.mainSleeping = false;
    // Paced playback leaves many milliseconds between frames: spinning then
    // only burns time. Work that comes within a millisecond is worth a spin.
    queue.mainSpins = hasWork() && std::chrono::steady_clock::now() - asleep < kSpinWorthwhile;
}

// Marks the call run; after that it may be gone, as its caller returns.
void Finish(TSyncQueue& queue, TSyncCall& call) {
    call.done.store(true);
    queue.callsRun.fetch_add(1);
    if (queue.callersSleeping.load() > 0) queue.callsRun.notify_all();
}

// Either the caller sees its call done, or the user-interface thread sees
// it sleeping and wakes it: both orders go through sequentially consistent
// operations on the queue's counters.
void SleepUntilRun(TSyncQueue& queue, const TSyncCall& call) {
    queue.callersSleeping.fetch_add(1);
    for (;;) {
        const std::uint32_t run = queue.callsRun.load();
        if (call.done.load()) break;
        queue.callsRun.wait(run);
    }
    queue.callersSleeping.fetch_sub(1);
}

void Rethrow(const TSyncCall& call) {
    if (call.error) std::rethrow_exception(call.error);
}

// Queues the call; returns whether the user-interface thread was asleep, in
// which case it has been woken.
bool Post(TSyncQueue& queue, TSyncCall& call) {
    bool mainAsleep;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        // The backend's wake-up first: a thread that sees the call queued,
        // even spinning without the lock, then also sees what the wake-up wrote.
        if (queue.waker) queue.waker();
        Enqueue(queue, call);
        mainAsleep = queue.mainSleeping;
    }
    // Notified unlocked, so the woken thread does not block on the lock at once.
    if (mainAsleep) queue.queued.notify_all();
    return mainAsleep;
}

// A block this slow a call was held up (a pause, a stall): it says nothing.
constexpr double kSlowestCall = 0.005;

// Turns the follower the other way; the block after a turn is not timed,
// as it pays for the move itself (a cold core, caches refilled), as the
// first block pays for the start.
void Turn(TCoreFollower& follower) {
    follower.together = !follower.together;
    follower.settling = true;
}

// Counts a hand-over that only took turns; at the end of a block decides
// the way of the next.
void TimeHandOver(TCoreFollower& follower) {
    const auto now = std::chrono::steady_clock::now();
    if (follower.calls++ == 0) follower.blockStart = now;
    const int timed = follower.calls - 1;  // hand-overs since the block's start
    const bool early = follower.trial && !follower.settling && timed == kCallsForAnEarlyVerdict;
    if (timed < (follower.settling ? kCallsToSettle : kCallsPerBlock) && !early) return;
    const double perCall = std::chrono::duration<double>(now - follower.blockStart).count() / timed;
    if (early && !(perCall > kClearLoss * follower.cost[!follower.together])) return;
    follower.calls = 1;
    follower.blockStart = now;
    if (std::exchange(follower.settling, false) || perCall > kSlowestCall) return;
    // Smoothed, so that one block held up by other work does not turn the way;
    // a trial's figure is taken afresh, as the way's last one is old.
    double& cost = follower.cost[follower.together];
    cost = cost == 0 || follower.trial ? perCall : (cost + perCall) / 2;
    // The other way is timed when it never was and after a while; else the
    // cheaper way goes on, so a way that got dearer (the scheduler moved a
    // thread) is left at once.
    if (!follower.trial && (follower.cost[!follower.together] == 0 || ++follower.blocks >= follower.trialGap)) {
        follower.blocks = 0;
        follower.trial = true;
        Turn(follower);
        return;
    }
    const bool cheaper = follower.cost[1] <= follower.cost[0];
    if (std::exchange(follower.trial, false))
        follower.trialGap = cheaper == follower.together
                                ? kBlocksBetweenTrials
                                : std::min((early ? 4 : 2) * follower.trialGap, kMostBlocksBetweenTrials);
    if (follower.together != cheaper) Turn(follower);
}

// Back to the cores the thread started with.
void LeaveCore(TCoreFollower& follower) {
    if (follower.bound < 0 && follower.awayFrom < 0) return;
    if (::sched_setaffinity(0, sizeof follower.allowed, &follower.allowed) != 0) return;
    follower.bound = -1;
    follower.awayFrom = -1;
}

// Waits until the queued call has run, spinning first when the answer is
// likely to come soon; `yield`: the user-interface thread shares this core.
void AwaitRun(TSyncQueue& queue, const TSyncCall& call, bool spinning, bool yield) {
    if (!(spinning && SpinUntil(yield, [&] { return call.done.load(std::memory_order_acquire); })))
        SleepUntilRun(queue, call);
}

// The caller's next frame is decoded where the user-interface thread reads
// it, or off that core, when the two only take turns. A caller with
// a quiet time sleeps most of it: binding it would only move it to wherever
// the user-interface thread woke last.
void KeepToMainCore(TSyncQueue& queue, bool takingTurns) {
    TCoreFollower& follower = tFollower;
    queue.followerTakesTurns.store(takingTurns, std::memory_order_relaxed);
    if (!takingTurns) {
        follower.calls = 0;
        LeaveCore(follower);
        queue.followerOnMain.store(false, std::memory_order_relaxed);
        return;
    }
    TimeHandOver(follower);
    const int mainCore = queue.mainCore.load(std::memory_order_relaxed);
    if (follower.together) FollowToCore(follower, mainCore);
    else KeepOffCore(follower, mainCore);
    queue.followerOnMain.store(follower.bound >= 0, std::memory_order_relaxed);
}

// The run's thread object, for Synchronize's quiet sleep; null on threads
// not started by TThread.
thread_local TThread* tCurrentThread = nullptr;

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

TThread::TThread(bool createSuspended) {
    // The derived object is not built yet, so even a thread created running
    // starts only at the first Resume.
    (void)createSuspended;
}

TThread::~TThread() {
    if (!thread_.joinable()) return;
    Terminate();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // a thread deleting itself without FreeOnTerminate
        return;
    }
    WaitFor();
    thread_.join();
}

void TThread::Resume() {
    if (started_) return;
    started_ = true;
    std::lock_guard<std::mutex> hold(startLock_);
    thread_ = std::thread(&TThread::Run, this);
    id_ = thread_.get_id();
    if (freeOnTerminate_) thread_.detach();  // Run deletes the object
}

namespace {

// The sleep waits on a futex rather than a condition variable: a timed wait
// on a steady clock is not seen by every thread sanitizer, which would then
// miss the notification.
void EndSleep(std::atomic<std::uint32_t>& ends) {
    ends.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&ends), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void TThread::Terminate() {
    terminated_.store(true, std::memory_order_release);
    EndSleep(sleepEnds_);
}

void TThread::WakeUp() {
    wakeUp_.store(true);
    EndSleep(sleepEnds_);
}

bool TThread::SleepUntilTick(std::uint32_t tick) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(TickTime(tick).time_since_epoch());
    const timespec deadline{static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
                            static_cast<long>(nanoseconds.count() % 1'000'000'000)};
    for (;;) {
        // Read before the flags: an end that comes after them changes it, so
        // the wait below returns at once.
        const std::uint32_t ends = sleepEnds_.load();
        if (wakeUp_.exchange(false) || Terminated()) return false;
        if (static_cast<std::int32_t>(GetTickCount() - tick) >= 0) return true;
        // FUTEX_WAIT_BITSET takes an absolute deadline on CLOCK_MONOTONIC.
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&sleepEnds_), FUTEX_WAIT_BITSET_PRIVATE, ends,
                  &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
}

void TThread::Run(TThread* self) {
    { std::lock_guard<std::mutex> wait(self->startLock_); }
    tCurrentThread = self;
    try {
        self->Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: thread ended by an exception: %s\n", program_invocation_short_name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: thread ended by an unknown exception\n", program_invocation_short_name);
    }
    if (self->keepWithMain_) {
        Queue().followerOnMain.store(false, std::memory_order_relaxed);
        Queue().followerTakesTurns.store(false, std::memory_order_relaxed);
        WakeMainThread();  // so it gets its own cores back
    }
    tCurrentThread = nullptr;
    bool freeSelf = self->freeOnTerminate_;
    self->finished_.store(true, std::memory_order_release);
    if (freeSelf) delete self;
}

void TThread::WaitFor() {
    if (!started_) return;
    while (!Finished()) {
        if (IsMainThread()) CheckSynchronize(1);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TThread::Synchronize(const std::function<void()>& method) { Synchronize(method, std::nullopt); }

// A caller that sleeps out a quiet time first is not counted as sleeping on
// the call, so the user-interface thread does not wake it for its end.
void TThread::Synchronize(const std::function<void()>& method, std::optional<std::uint32_t> quietUntil) {
    if (IsMainThread()) return method();
    TSyncCall call(method);
    TSyncQueue& queue = Queue();
    TThread* self = tCurrentThread;
    const bool follows = self && self->keepWithMain_;
    const bool yield = SharesOneCore() || (follows && tFollower.bound == queue.mainCore.load(std::memory_order_relaxed));
    if (quietUntil) {
        Post(queue, call);
        if (self) self->SleepUntilTick(*quietUntil);
        else zp::SleepUntilTick(*quietUntil);
        AwaitRun(queue, call, true, yield);
    } else {
        // A user-interface thread that has to wake up first rarely answers within a spin.
        const bool mainAsleep = Post(queue, call);
        AwaitRun(queue, call, !mainAsleep, yield);
    }
    if (follows) KeepToMainCore(queue, !quietUntil);
    Rethrow(call);
}

namespace {

// Pins the user-interface thread to the core it runs on while a caller takes
// turns with it, and gives it its own cores back once none does.
void KeepMainWithFollower(TSyncQueue& queue) {
    const bool wanted = queue.followerTakesTurns.load(std::memory_order_relaxed);
    if (wanted == queue.mainPinned) return;
    if (!wanted) {
        ::sched_setaffinity(0, sizeof queue.mainAllowed, &queue.mainAllowed);
        queue.mainPinned = false;
        return;
    }
    const int core = ::sched_getcpu();
    if (core < 0 || core >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof queue.mainAllowed, &queue.mainAllowed) != 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    queue.mainPinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    TSyncQueue& queue = Queue();
    std::unique_lock<std::mutex> hold(queue.lock);
    if (timeoutMs > 0) WaitForWork(queue, hold, timeoutMs);
    queue.woken = false;
    queue.work.store(false, std::memory_order_relaxed);
    KeepMainWithFollower(queue);
    if (queue.first) queue.mainCore.store(::sched_getcpu(), std::memory_order_relaxed);
    bool ranAny = false;
    while (TSyncCall* call = TakeFirst(queue)) {
        hold.unlock();
        RunCall(*call);
        Finish(queue, *call);
        hold.lock();
        ranAny = true;
    }
    return ranAny;
}

void WakeMainThread() {
    TSyncQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.waker) queue.waker();
    queue.woken = true;
    queue.work.store(true, std::memory_order_release);
    if (queue.mainSleeping) queue.queued.notify_all();
}

void SetMainThreadWaker(std::function<void()> waker) {
    TSyncQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.waker = std::move(waker);
}

}  // namespace zp
