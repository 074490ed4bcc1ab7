// TThread over std::thread and the synchronize queue the user-interface
// thread drains.
#include "platform/runtime/Threads.h"

#include <errno.h>  // program_invocation_short_name
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include <sched.h>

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

// With one core the other thread runs only if this one yields; with more,
// a yield could hand the core to another process for a whole time slice.
bool SharesOneCore() {
    static const bool one = [] {
        cpu_set_t cpus;
        return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1;
    }();
    return one;
}

void Relax() {
    if (SharesOneCore()) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // lets a sibling hardware thread run while this one waits
#endif
}

template <class Ready>
bool SpinUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kSpinBudget;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Relax();
    }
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
        SpinUntil([&] { return queue.work.load(std::memory_order_acquire); });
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

void TThread::Run(TThread* self) {
    { std::lock_guard<std::mutex> wait(self->startLock_); }
    try {
        self->Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: thread ended by an exception: %s\n", program_invocation_short_name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: thread ended by an unknown exception\n", program_invocation_short_name);
    }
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
    const bool mainAsleep = Post(queue, call);
    if (quietUntil) SleepUntilTick(*quietUntil);
    // A thread that has to wake up first rarely answers within a spin.
    const bool worthSpinning = quietUntil || !mainAsleep;
    if (!(worthSpinning && SpinUntil([&] { return call.done.load(std::memory_order_acquire); })))
        SleepUntilRun(queue, call);
    Rethrow(call);
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    TSyncQueue& queue = Queue();
    std::unique_lock<std::mutex> hold(queue.lock);
    if (timeoutMs > 0) WaitForWork(queue, hold, timeoutMs);
    queue.woken = false;
    queue.work.store(false, std::memory_order_relaxed);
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
