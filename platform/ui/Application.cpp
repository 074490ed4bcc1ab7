// The application object: the message loop over its backend and the
// synchronize queue. Choosing a backend is platform/backends/' work.
#include "platform/ui/Application.h"

#include <atomic>

#include "platform/runtime/Threads.h"
#include "platform/ui/Painting.h"

namespace zp {

struct TApplication::State {
    std::atomic<bool> terminated{false};
    bool windowed = false;
};

TApplication* Application = nullptr;

TApplication::TApplication(std::unique_ptr<TBackend> backend)
    : backend_(std::move(backend)), state_(std::make_unique<State>()) {
    if (!Application) Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

void TApplication::UseBackend(std::unique_ptr<TBackend> backend, bool windowed) {
    backend_ = std::move(backend);
    state_->windowed = windowed;
}

bool TApplication::Windowed() const { return state_->windowed; }

void TApplication::ProcessMessages(int waitMs) {
    // First, so a frame queued after an invalidation lands on the repainted form.
    detail::RepaintInvalidForms();
    if (Windowed()) {
        backend_->PumpEvents(waitMs);
        CheckSynchronize(0);
    } else {
        CheckSynchronize(waitMs);
    }
    detail::RepaintInvalidForms();
    detail::PresentPaintedForms();
}

void TApplication::Run() {
    // Synchronize, Terminate and paints from other threads end the wait, so an
    // idle loop sleeps instead of polling.
    constexpr int kIdleWaitMs = 250;
    while (!Terminated()) ProcessMessages(kIdleWaitMs);
}

void TApplication::Terminate() {
    state_->terminated.store(true);
    WakeMainThread();
}

bool TApplication::Terminated() const { return state_->terminated.load(); }

}  // namespace zp
