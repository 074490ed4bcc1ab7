// Forms and the book-keeping of which forms need a repaint or a present.
#include "platform/ui/Forms.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/graphics/SurfaceDC.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/Painting.h"

namespace zp {
namespace {

// Surfaces are painted from either thread; presenting happens on the
// user-interface thread only.
// Marks are flags on the form's entry: marking a form on every frame
// allocates nothing.
struct TFormEntry {
    TForm* form;
    bool toPresent = false;
    bool toRepaint = false;
};
using TMark = bool TFormEntry::*;

struct TFormRegistry {
    std::mutex lock;
    std::unordered_map<const TSurface*, TFormEntry> forms;
};

TFormRegistry& Registry() {
    static TFormRegistry* registry = new TFormRegistry;  // forms may outlive static destruction
    return *registry;
}

thread_local int tPaintBatchDepth = 0;

TBackend* CurrentBackend() { return Application ? &Application->Backend() : nullptr; }

// The forms that carry `mark`, which is cleared, into `forms`.
void TakeAll(TFormRegistry& registry, TMark mark, std::vector<TForm*>& forms) {
    std::lock_guard<std::mutex> hold(registry.lock);
    forms.clear();
    for (auto& [surface, entry] : registry.forms)
        if (std::exchange(entry.*mark, false)) forms.push_back(entry.form);
}

bool StillRegistered(TFormRegistry& registry, TForm* form) {
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.forms.count(form->Surface()) != 0;
}

// Runs `act` on each form that carried `mark`, cleared, and is still there.
// The list's room is kept for the thread's next call, so a present per
// frame allocates nothing; a call nested in `act` gets a list of its own.
template <class Act>
void ForEachMarked(TMark mark, Act act) {
    thread_local std::vector<TForm*> spare;
    TFormRegistry& registry = Registry();
    std::vector<TForm*> forms = std::move(spare);
    TakeAll(registry, mark, forms);
    for (TForm* form : forms)
        if (StillRegistered(registry, form)) act(*form);
    spare = std::move(forms);
}

void MarkForm(const TSurface& surface, TMark mark) {
    TFormRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        auto found = registry.forms.find(&surface);
        if (found == registry.forms.end()) return;
        found->second.*mark = true;
    }
    if (!IsMainThread()) WakeMainThread();
}

bool OthersToPresent(const TFormRegistry& registry, const TFormEntry& except) {
    for (const auto& [surface, entry] : registry.forms)
        if (entry.toPresent && &entry != &except) return true;
    return false;
}

// The form of `surface` when it is the only one to present now, taken off
// the list; else null, with it marked to go with the others.
TForm* AloneToPresent(TFormRegistry& registry, const TSurface& surface) {
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.forms.find(&surface);
    if (found == registry.forms.end()) return nullptr;
    TFormEntry& entry = found->second;
    entry.toPresent = OthersToPresent(registry, entry);
    return entry.toPresent ? nullptr : entry.form;
}

// After pixels of a surface changed: presents its form now (user-interface
// thread, outside a repaint) or marks it for the next ProcessMessages. A
// blit per frame is the usual caller, so its form alone is presented with
// one lock and no list.
void FormSurfacePainted(TSurface& surface) {
    if (tPaintBatchDepth != 0 || !IsMainThread()) return MarkForm(surface, &TFormEntry::toPresent);
    TFormRegistry& registry = Registry();
    if (TForm* form = AloneToPresent(registry, surface)) {
        // What Present does here, its mark already cleared.
        if (TBackend* backend = CurrentBackend()) backend->FormPresent(*form);
        return;
    }
    detail::PresentPaintedForms();
}

const bool gReportingPaints = (detail::SetSurfacePaintedHandler(&FormSurfacePainted), true);

}  // namespace

namespace detail {

TPaintBatch::TPaintBatch() { ++tPaintBatchDepth; }

TPaintBatch::~TPaintBatch() {
    if (--tPaintBatchDepth == 0 && IsMainThread()) PresentPaintedForms();
}

void RepaintInvalidForms() {
    ForEachMarked(&TFormEntry::toRepaint, [](TForm& form) { form.Repaint(); });
}

void PresentPaintedForms() {
    ForEachMarked(&TFormEntry::toPresent, [](TForm& form) { form.Present(); });
}

}  // namespace detail

// ---- TForm ----------------------------------------------------------------------
TForm::TForm(TComponent* owner) : TWinControl(owner), surface_(0, 0), canvas_(std::make_unique<TCanvas>()) {
    canvas_->Attach(&surface_, nullptr);
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.forms[&surface_] = TFormEntry{this};
}

TForm::~TForm() {
    // Children go first, while the surface they paint on still exists.
    DestroyComponents();
    DestroyControls();
    if (TBackend* backend = CurrentBackend()) backend->FormDestroyed(*this);
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.forms.erase(&surface_);
}

void TForm::Caption(const std::string& caption) {
    caption_ = caption;
    if (TBackend* backend = CurrentBackend()) backend->FormCaptionChanged(*this);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    if (!ChangeBounds(left, top, width, height)) return;
    if (TBackend* backend = CurrentBackend()) backend->FormResized(*this);
    if (TNotifyEvent onResize = OnResize) onResize(this);
}

void TForm::WindowResized(int width, int height) {
    if (!ChangeBounds(Left(), Top(), width, height)) return;
    if (TNotifyEvent onResize = OnResize) onResize(this);
}

bool TForm::ChangeBounds(int left, int top, int width, int height) {
    bool resized = std::max(width, 0) != Width() || std::max(height, 0) != Height();
    TWinControl::SetBounds(left, top, width, height);
    if (resized) surface_.Resize(Width(), Height());
    return resized;
}

void TForm::FullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    if (TBackend* backend = CurrentBackend()) backend->FormFullScreen(*this);
}

void TForm::Show() {
    showing_ = true;
    if (TBackend* backend = CurrentBackend()) backend->FormShown(*this);
    Repaint();
}

void TForm::Present() {
    if (!IsMainThread()) {
        MarkForm(surface_, &TFormEntry::toPresent);
        return;
    }
    {
        TFormRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        if (auto found = registry.forms.find(&surface_); found != registry.forms.end()) found->second.toPresent = false;
    }
    if (TBackend* backend = CurrentBackend()) backend->FormPresent(*this);
}

void TForm::Repaint() {
    detail::TPaintBatch batch;
    canvas_->Brush.Color = Color();
    canvas_->FillRect(ClientRect());
    PaintControls();
}

void TForm::Invalidate() {
    MarkForm(surface_, &TFormEntry::toRepaint);
    if (!IsMainThread()) return;  // MarkForm woke the user-interface thread
    if (TBackend* backend = CurrentBackend()) backend->FormInvalidated(*this);
}

void TForm::MouseEvent(TMouseEventKind kind, TMouseButton button, TShiftState shift, int x, int y) {
    const auto& controls = Controls();
    if (captured_ && std::find(controls.begin(), controls.end(), captured_) == controls.end()) captured_ = nullptr;
    TControl* target = captured_;
    if (!target) target = ControlAt(x, y);
    if (!target) target = this;
    int localX = target == this ? x : x - target->Left();
    int localY = target == this ? y : y - target->Top();
    if (kind == meDown) captured_ = target;
    if (kind == meUp) captured_ = nullptr;
    if (kind == meDown) target->MouseDown(button, shift, localX, localY);
    else if (kind == meMove) target->MouseMove(shift, localX, localY);
    else target->MouseUp(button, shift, localX, localY);
}

TForm* ParentForm(const TControl& control) {
    TSurface* surface = ParentSurface(control);
    if (!surface) return nullptr;
    TFormRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.forms.find(surface);
    return found == registry.forms.end() ? nullptr : found->second.form;
}

}  // namespace zp
