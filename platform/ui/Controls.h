// Controls: bounds, colour, visibility, parenting, painting and mouse events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/runtime/System.h"
#include "platform/ui/Component.h"

namespace zp {

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem : std::uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::uint32_t;  // bit set of TShiftStateItem
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;


class TForm;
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

// A windowless control drawing on its parent's surface through Canvas, at
// its place there.
class TGraphicControl : public TControl, private TDrawingHost {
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
    TRect AreaOnSurface() const override;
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

// The surface a control paints on: its nearest ancestor's with one (a form's).
TSurface* ParentSurface(const TControl& control);
TForm* ParentForm(const TControl& control);  // the form that surface belongs to

}  // namespace zp
