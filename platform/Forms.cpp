// Forms, the application object and the book-keeping of which forms need a
// repaint or a present.
#include "Forms.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Threads.h"

namespace zp {
namespace {

// Surfaces are painted from either thread; presenting happens on the
// user-interface thread only.
struct TFormRegistry {
    // Guards the three containers below. It is not recursive, so forms and backends are called
    // only after it has been let go.
    std::mutex lock;
    std::unordered_map<const TSurface*, TForm*> forms;
    std::unordered_set<TForm*> toPresent;
    std::unordered_set<TForm*> toRepaint;
};

TFormRegistry& Registry() {
    static TFormRegistry* registry = new TFormRegistry;  // forms may outlive static destruction
    return *registry;
}

// Counted per thread, so a batch open on one thread does not hold back presents on another.
thread_local int tPaintBatchDepth = 0;

// Null once the application object is destroyed; forms that outlive it then skip their backend
// calls.
TBackend* CurrentBackend() { return Application ? &Application->Backend() : nullptr; }

// Empties `set`, returning what it held.
std::vector<TForm*> TakeAll(TFormRegistry& registry, std::unordered_set<TForm*>& set) {
    // Taking the whole set at once lets the caller work through it without the lock; forms marked
    // meanwhile wait for the next pass.
    std::lock_guard<std::mutex> hold(registry.lock);
    std::vector<TForm*> forms(set.begin(), set.end());
    set.clear();
    return forms;
}

bool StillRegistered(TFormRegistry& registry, TForm* form) {
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.forms.count(form->Surface()) != 0;
}

void RepaintInvalidForms() {
    TFormRegistry& registry = Registry();
    for (TForm* form : TakeAll(registry, registry.toRepaint))
        if (StillRegistered(registry, form)) form->Repaint();
}

void PresentPaintedForms() {
    TFormRegistry& registry = Registry();
    for (TForm* form : TakeAll(registry, registry.toPresent))
        if (StillRegistered(registry, form)) form->Present();
}

// `set` picks which of the two pending sets receives the form. A surface that belongs to no
// registered form is ignored.
void MarkForm(const TSurface& surface, std::unordered_set<TForm*> TFormRegistry::*set) {
    TFormRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        auto found = registry.forms.find(&surface);
        if (found == registry.forms.end()) return;
        (registry.*set).insert(found->second);
    }
    // Only the user-interface thread works the sets off, so a mark made elsewhere has to wake it.
    if (!IsMainThread()) WakeMainThread();
}

}  // namespace

namespace detail {

// Outside a batch, a paint on the user-interface thread is presented at once. Inside one it waits
// for the outermost batch to end, and from another thread it waits for ProcessMessages.
void SurfacePainted(TSurface& surface) {
    MarkForm(surface, &TFormRegistry::toPresent);
    if (tPaintBatchDepth == 0 && IsMainThread()) PresentPaintedForms();
}

TPaintBatch::TPaintBatch() { ++tPaintBatchDepth; }

TPaintBatch::~TPaintBatch() {
    // With two nested batches the inner one takes the depth from 2 to 1 and presents nothing; the
    // outer one reaches 0 and presents every form marked so far.
    if (--tPaintBatchDepth == 0 && IsMainThread()) PresentPaintedForms();
}

}  // namespace detail

// ---- TForm ----------------------------------------------------------------------
TForm::TForm(TComponent* owner) : TWinControl(owner), surface_(0, 0), canvas_(std::make_unique<TCanvas>()) {
    canvas_->Attach(&surface_, nullptr);
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.forms[&surface_] = this;
}

TForm::~TForm() {
    // Children go first, while the surface they paint on still exists.
    DestroyComponents();
    DestroyControls();
    if (TBackend* backend = CurrentBackend()) backend->FormDestroyed(*this);
    // Done last, because tearing down the children may still mark this form. The sets hold plain
    // pointers, so none may stay behind.
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.forms.erase(&surface_);
    registry.toPresent.erase(this);
    registry.toRepaint.erase(this);
}

void TForm::Caption(const std::string& caption) {
    caption_ = caption;
    if (TBackend* backend = CurrentBackend()) backend->FormCaptionChanged(*this);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // Negative sizes count as 0 here, so asking for width -5 on a form of width 0 is no resize. A
    // mere move leaves the surface alone.
    bool resized = std::max(width, 0) != Width() || std::max(height, 0) != Height();
    TWinControl::SetBounds(left, top, width, height);
    if (!resized) return;
    surface_.Resize(Width(), Height());
    if (TBackend* backend = CurrentBackend()) backend->FormResized(*this);
}

void TForm::Show() {
    showing_ = true;
    if (TBackend* backend = CurrentBackend()) backend->FormShown(*this);
    Repaint();
}

void TForm::Present() {
    if (!IsMainThread()) {
        MarkForm(surface_, &TFormRegistry::toPresent);
        return;
    }
    {
        TFormRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        // The mark is cleared before the backend runs, so a paint that arrives during the present
        // marks the form again and is not lost.
        registry.toPresent.erase(this);
    }
    if (TBackend* backend = CurrentBackend()) backend->FormPresent(*this);
}

void TForm::Repaint() {
    // Holds the present back until the background and all controls are drawn, so a half-painted
    // form is not shown.
    detail::TPaintBatch batch;
    canvas_->Brush.Color = Color();
    canvas_->FillRect(ClientRect());
    PaintControls();
}

// Only marks the form; ProcessMessages does the painting, so several calls before its next pass
// cost one repaint.
void TForm::Invalidate() {
    MarkForm(surface_, &TFormRegistry::toRepaint);
    if (!IsMainThread()) return;  // MarkForm woke the user-interface thread
    if (TBackend* backend = CurrentBackend()) backend->FormInvalidated(*this);
}

void TForm::MouseEvent(TMouseEventKind kind, TMouseButton button, TShiftState shift, int x, int y) {
    const auto& controls = Controls();
    // A captured control that is no longer among the form's controls is dropped before it can be
    // used as the target.
    if (captured_ && std::find(controls.begin(), controls.end(), captured_) == controls.end()) captured_ = nullptr;
    TControl* target = captured_;
    if (!target) target = ControlAt(x, y);
    if (!target) target = this;
    // Controls get coordinates relative to their own corner: with Left 30, x = 42 becomes 12.
    // During a drag outside a captured control they can be negative, as x = 25 gives -5.
    int localX = target == this ? x : x - target->Left();
    int localY = target == this ? y : y - target->Top();
    if (kind == meDown) captured_ = target;
    // The target is already chosen, so the control that was pressed still receives this release.
    if (kind == meUp) captured_ = nullptr;
    if (kind == meDown) target->MouseDown(button, shift, localX, localY);
    else if (kind == meMove) target->MouseMove(shift, localX, localY);
    else target->MouseUp(button, shift, localX, localY);
}

// Null when the control has no surface yet or its surface is not that of a registered form.
TForm* ParentForm(const TControl& control) {
    TSurface* surface = ParentSurface(control);
    if (!surface) return nullptr;
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.forms.find(surface);
    return found == registry.forms.end() ? nullptr : found->second;
}

// ---- TApplication -------------------------------------------------------------------
struct TApplication::State {
    // Atomic because Terminate may be called from another thread while Run polls it.
    std::atomic<bool> terminated{false};
    bool windowed = false;
};

namespace {
TApplication gApplication;
}  // namespace

TApplication* Application = &gApplication;

TApplication::TApplication() : backend_(MakeHeadlessBackend()), state_(std::make_unique<State>()) {}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

// On failure the current backend stays in use and false is returned.
bool TApplication::UseWindows(std::string* error) {
    std::unique_ptr<TBackend> windows = MakeSdlBackend(error);
    if (!windows) return false;
    UseBackend(std::move(windows), true);
    return true;
}

void TApplication::UseHeadless() { UseBackend(MakeHeadlessBackend(), false); }

void TApplication::UseBackend(std::unique_ptr<TBackend> backend, bool windowed) {
    // The previous backend is destroyed by this assignment.
    backend_ = std::move(backend);
    state_->windowed = windowed;
}

bool TApplication::Windowed() const { return state_->windowed; }

void TApplication::ProcessMessages(int waitMs) {
    // First, so a frame queued after an invalidation lands on the repainted form.
    RepaintInvalidForms();
    if (Windowed()) {
        // The wait is spent here, so CheckSynchronize gets 0 and does not wait a second time.
        // Without windows, CheckSynchronize does the waiting.
        backend_->PumpEvents(waitMs);
        CheckSynchronize(0);
    } else {
        CheckSynchronize(waitMs);
    }
    // Events and synchronized calls may have invalidated forms again; painting them before the
    // present shows the result in this same pass.
    RepaintInvalidForms();
    PresentPaintedForms();
}

void TApplication::Run() {
    // Synchronize, Terminate and paints from other threads end the wait, so an
    // idle loop sleeps instead of polling.
    constexpr int kIdleWaitMs = 250;
    while (!Terminated()) ProcessMessages(kIdleWaitMs);
}

void TApplication::Terminate() {
    // Stored before the wake, so the woken loop sees the flag. It is not cleared again, so a later
    // Run returns at once.
    state_->terminated.store(true);
    WakeMainThread();
}

bool TApplication::Terminated() const { return state_->terminated.load(); }

#ifndef ZP_WITH_SDL
// Stands in when SDL is not built in: UseWindows then reports this reason and returns false.
std::unique_ptr<TBackend> MakeSdlBackend(std::string* error) {
    if (error) *error = "built without SDL2";
    return nullptr;
}
#endif

}  // namespace zp
