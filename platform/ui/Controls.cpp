// Ownership, parenting, painting and mouse events of components and controls.
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/ui/Forms.h"
#include "platform/ui/Painting.h"

namespace zp {
namespace {

// Links objects in two trees of raw pointers: an owner lists its components, a parent lists the
// controls drawn on it. Destroying the head of either tree deletes what is below it, and the
// destructors unlink an object from the other tree so that it is not deleted twice. Changes to
// bounds, colour, visibility or parent end in Invalidate, which marks the form found by climbing
// the parents; Repaint paints at once on that form's surface.
template <class T>
void Erase(std::vector<T*>& items, T* item) {
    auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end()) items.erase(found);
}

// Right and bottom edges are outside: Left 10 and Right 15 take x from 10 to 14, and an empty
// rectangle holds no point.
bool Contains(const TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

}  // namespace

// ---- TComponent -------------------------------------------------------------
TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

// Derived parts are already gone here, so a class whose components still need them, as TForm's
// need its surface, calls DestroyComponents in its own destructor first.
TComponent::~TComponent() {
    state_.Include(csDestroying);
    DestroyComponents();
    if (owner_) Erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* component = components_.back();
        // Taken off before the delete, so the Erase in its destructor finds nothing to remove.
        components_.pop_back();
        // Its owner stays set while it is destroyed: its destructor may still
        // need it (a player restores the palette it selected into the owner's canvas).
        delete component;
    }
}

void TComponent::SetDesigning(bool designing) {
    if (designing) state_.Include(csDesigning);
    else state_.Exclude(csDesigning);
    for (TComponent* component : components_) component->SetDesigning(designing);
}

// ---- TControl -----------------------------------------------------------------
TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() { Parent(nullptr); }

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    Invalidate();
}

void TControl::Color(TColor v) {
    color_ = v;
    Invalidate();
}

void TControl::Visible(bool v) {
    visible_ = v;
    Invalidate();
}

void TControl::Parent(TWinControl* parent) {
    // Besides saving work, this keeps a control from being listed twice under one parent.
    if (parent == parent_ || parent == this) return;
    Invalidate();  // where it was
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (parent_) parent_->InsertControl(this);
    // Runs once parent_ is set, because overrides look up the new surface through it.
    ParentChanged();
    Invalidate();
}

void TControl::Repaint() {
    if (!visible_ || !ParentSurface(*this)) return;
    detail::TPaintBatch batch;
    Paint();
}

// Painting is immediate here, so a pending repaint is the whole form's.
void TControl::Invalidate() {
    if (TForm* form = ParentForm(*this)) form->Invalidate();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    mousePressed_ = true;
    if (TMouseEvent handler = onMouseDown_) handler(this, button, shift, x, y);
    if (shift & (1u << ssDouble)) DblClick();
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (TMouseMoveEvent handler = onMouseMove_) handler(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    // Decided before the handler runs, which may resize the control. At width 20, a release at x
    // 19 clicks and one at x 20 does not.
    bool clicked = mousePressed_ && button == mbLeft && Contains(ClientRect(), x, y);
    mousePressed_ = false;
    if (TMouseEvent handler = onMouseUp_) handler(this, button, shift, x, y);
    if (clicked) Click();
}

// Handlers are copied before the call: one may replace itself.
void TControl::Click() {
    if (TNotifyEvent handler = onClick_) handler(this);
}

void TControl::DblClick() {
    if (TNotifyEvent handler = onDblClick_) handler(this);
}

// ---- TGraphicControl ----------------------------------------------------------
TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), canvas_(std::make_unique<TCanvas>()) {
    // A control dropped on a form sits on it.
    if (auto* container = dynamic_cast<TWinControl*>(owner)) Parent(container);
}

// Unparents while the override of ParentChanged and canvas_ still exist; from ~TControl only the
// empty base version would run. The second call there then returns at once.
TGraphicControl::~TGraphicControl() { Parent(nullptr); }

// An ancestor may have moved to another form without this control being told, so the canvas is
// attached afresh.
void TGraphicControl::Repaint() {
    ParentChanged();
    TControl::Repaint();
}

void TGraphicControl::ParentChanged() { canvas_->Attach(ParentSurface(*this), this); }

// Offsets add up through parents that have no surface of their own.
TRect TGraphicControl::AreaOnSurface() const {
    int x = Left(), y = Top();
    // A control at (5, 6) in a panel at (100, 40) on a form lands at (105, 46); the form's own
    // position is not added.
    for (TWinControl* p = Parent(); p && !p->Surface(); p = p->Parent()) {
        x += p->Left();
        y += p->Top();
    }
    return {x, y, x + Width(), y + Height()};
}

// ---- TWinControl ----------------------------------------------------------------
TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() { DestroyControls(); }

void TWinControl::DestroyControls() {
    while (!controls_.empty()) {
        TControl* control = controls_.back();
        controls_.pop_back();
        // Cleared so that the control's destructor does not unparent it again. The loop rereads
        // the list, since a delete may remove siblings too.
        control->parent_ = nullptr;
        delete control;
    }
}

TControl* TWinControl::ControlAt(int x, int y) const {
    // Searched backwards because PaintControls paints forwards: the last one inserted is on top.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if ((*it)->Visible() && Contains((*it)->BoundsRect(), x, y)) return *it;
    return nullptr;
}

void TWinControl::PaintControls() {
    detail::TPaintBatch batch;
    for (TControl* control : controls_) control->Repaint();
}

void TWinControl::InsertControl(TControl* control) { controls_.push_back(control); }

void TWinControl::RemoveControl(TControl* control) { Erase(controls_, control); }

// ---- helpers ----------------------------------------------------------------------
TSurface* ParentSurface(const TControl& control) {
    // Starts above the control itself, so a form does not find its own surface; TForm overrides
    // Repaint and Invalidate for that.
    for (TWinControl* parent = control.Parent(); parent; parent = parent->Parent())
        if (TSurface* surface = parent->Surface()) return surface;
    return nullptr;
}

}  // namespace zp
