// TThread over std::thread and the synchronize queue the user-interface
// thread drains.
#include "platform/runtime/Threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace zp {
namespace {

// Static initialisation of this library runs on the thread that loads it.
const std::thread::id gMainThread = std::this_thread::get_id();

struct TSyncCall {
    const std::function<void()>* method;
    bool done = false;
    std::exception_ptr error;
};

struct TSyncQueue {
    std::mutex lock;
    std::condition_variable queued;  // wakes CheckSynchronize
    std::condition_variable ran;     // wakes the callers waiting for their call
    std::deque<TSyncCall*> calls;
    bool woken = false;              // WakeMainThread without a queued call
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
        std::fprintf(stderr, "zoetrel: thread ended by an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zoetrel: thread ended by an unknown exception\n");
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

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) return method();
    TSyncCall call{&method, false, nullptr};
    TSyncQueue& queue = Queue();
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        queue.calls.push_back(&call);
        if (queue.waker) queue.waker();
        // Notified unlocked, so the woken thread does not block on the lock at once.
        hold.unlock();
        queue.queued.notify_all();
        hold.lock();
        queue.ran.wait(hold, [&] { return call.done; });
    }
    if (call.error) std::rethrow_exception(call.error);
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    TSyncQueue& queue = Queue();
    std::unique_lock<std::mutex> hold(queue.lock);
    if (timeoutMs > 0)
        queue.queued.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return !queue.calls.empty() || queue.woken; });
    queue.woken = false;
    bool ranAny = false;
    while (!queue.calls.empty()) {
        TSyncCall* call = queue.calls.front();
        queue.calls.pop_front();
        hold.unlock();
        RunCall(*call);
        hold.lock();
        call->done = true;
        hold.unlock();
        queue.ran.notify_all();
        hold.lock();
        ranAny = true;
    }
    return ranAny;
}

void WakeMainThread() {
    TSyncQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.woken = true;
    queue.queued.notify_all();
    if (queue.waker) queue.waker();
}

void SetMainThreadWaker(std::function<void()> waker) {
    TSyncQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.waker = std::move(waker);
}

}  // namespace zp
