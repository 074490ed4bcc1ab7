// Components, controls and forms: the class-library side of the component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "System.h"

namespace zp {

enum TComponentStateItem : std::uint8_t { csLoading, csReading, csWriting, csDestroying, csDesigning };

class TComponentState {
public:
    bool Contains(TComponentStateItem item) const { return (bits_ >> item) & 1u; }
    void Include(TComponentStateItem item) { bits_ |= 1u << item; }
    void Exclude(TComponentStateItem item) { bits_ &= ~(1u << item); }

private:
    std::uint32_t bits_ = 0;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem : std::uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::uint32_t;  // bit set of TShiftStateItem
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

// Owns the components created with it as owner and destroys them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const TComponentState& ComponentState() const { return state_; }
    // Design mode, as the form designer sets it; passed on to owned components.
    void SetDesigning(bool designing);
    const std::vector<TComponent*>& Components() const { return components_; }
    const std::string& Name() const { return name_; }
    void Name(const std::string& name) { name_ = name; }
    virtual std::string ClassName() const { return "TComponent"; }

protected:
    // Destroys the owned components now, last created first.
    void DestroyComponents();

private:
    TComponent* owner_;
    TComponentState state_;
    std::vector<TComponent*> components_;
    std::string name_;
};

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Left(int v) { SetBounds(v, top_, width_, height_); }
    void Top(int v) { SetBounds(left_, v, width_, height_); }
    void Width(int v) { SetBounds(left_, top_, v, height_); }
    void Height(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    TRect ClientRect() const { return {0, 0, width_, height_}; }

    TColor Color() const { return color_; }
    void Color(TColor v);
    bool Visible() const { return visible_; }
    void Visible(bool v);

    TWinControl* Parent() const { return parent_; }
    void Parent(TWinControl* parent);

    // Paints the control now on its parent's surface.
    virtual void Repaint();
    virtual void Invalidate();

    const TNotifyEvent& OnClick() const { return onClick_; }
    void OnClick(TNotifyEvent e) { onClick_ = std::move(e); }
    const TNotifyEvent& OnDblClick() const { return onDblClick_; }
    void OnDblClick(TNotifyEvent e) { onDblClick_ = std::move(e); }
    const TMouseEvent& OnMouseDown() const { return onMouseDown_; }
    void OnMouseDown(TMouseEvent e) { onMouseDown_ = std::move(e); }
    const TMouseMoveEvent& OnMouseMove() const { return onMouseMove_; }
    void OnMouseMove(TMouseMoveEvent e) { onMouseMove_ = std::move(e); }
    const TMouseEvent& OnMouseUp() const { return onMouseUp_; }
    void OnMouseUp(TMouseEvent e) { onMouseUp_ = std::move(e); }

    // Called by the backend with control coordinates; a click follows a
    // button-up over the control that had the button-down.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();

    std::string ClassName() const override { return "TControl"; }

protected:
    virtual void Paint() {}
    virtual void ParentChanged() {}
    friend class TWinControl;

private:
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool mousePressed_ = false;  // a button went down on this control
    TColor color_ = clBtnFace;
    bool visible_ = true;
    TWinControl* parent_ = nullptr;
    TNotifyEvent onClick_, onDblClick_;
    TMouseEvent onMouseDown_, onMouseUp_;
    TMouseMoveEvent onMouseMove_;
};

// A windowless control drawing on its parent's surface through Canvas.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TCanvas* Canvas() { return canvas_.get(); }
    // Paint() on the parent's surface through Canvas, then presents the form.
    void Repaint() override;
    std::string ClassName() const override { return "TGraphicControl"; }

protected:
    void ParentChanged() override;

private:
    friend class TWinControl;
    std::unique_ptr<TCanvas> canvas_;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return controls_; }
    TControl* ControlAt(int x, int y) const;  // topmost visible child under (x, y)
    virtual TSurface* Surface() { return nullptr; }
    virtual void PaintControls();
    std::string ClassName() const override { return "TWinControl"; }

protected:
    // Destroys the child controls now, topmost first.
    void DestroyControls();

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    std::vector<TControl*> controls_;
};

// A top-level window: owns the 32-bit surface of its client area. With the
// SDL2 backend it is a real window; headless it is the surface alone.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    TSurface* Surface() override { return &surface_; }
    TCanvas* Canvas() { return canvas_.get(); }
    const std::string& Caption() const { return caption_; }
    void Caption(const std::string& caption);
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetBounds(int left, int top, int width, int height) override;

    void Show();
    bool Showing() const { return showing_; }
    // Hands the surface to the backend to be shown (after a blit or paint).
    void Present();
    // Paints the background and every control.
    void Repaint() override;
    // Marks the form for a repaint at the next ProcessMessages.
    void Invalidate() override;

    enum TMouseEventKind : std::uint8_t { meDown, meMove, meUp };
    // A mouse event in client coordinates, from a backend: goes to the control
    // under the pointer (or the form), in that control's coordinates. The
    // control that took a button-down gets the moves and the button-up.
    void MouseEvent(TMouseEventKind kind, TMouseButton button, TShiftState shift, int x, int y);
    std::string ClassName() const override { return "TForm"; }

    // Key presses from the backend (SDL key names: "Space", "Escape", "Q", ...).
    std::function<void(const std::string& key)> OnKeyDown;
    // The user closed the window.
    TNotifyEvent OnClose;

    void* BackendData = nullptr;  // the backend's own per-form state

private:
    TSurface surface_;
    std::unique_ptr<TCanvas> canvas_;
    std::string caption_;
    bool showing_ = false;
    TControl* captured_ = nullptr;
};

// The surface a control paints on: its nearest ancestor's with one (a form's).
TSurface* ParentSurface(const TControl& control);
TForm* ParentForm(const TControl& control);  // the form that surface belongs to

}  // namespace zp
