// Forms: the top-level windows that controls sit on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

namespace zp {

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
    // From a backend: the user (or the window manager) resized the window.
    // The form follows without resizing the window back.
    void WindowResized(int width, int height);
    // Full screen where the backend can do it; the window's size then changes
    // and comes back through WindowResized.
    bool FullScreen() const { return fullScreen_; }
    void FullScreen(bool on);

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
    // The client area changed size, by SetBounds or by the user.
    TNotifyEvent OnResize;

    void* BackendData = nullptr;  // the backend's own per-form state

private:
    // False when the size stays; else the surface follows.
    bool ChangeBounds(int left, int top, int width, int height);

    TSurface surface_;
    std::unique_ptr<TCanvas> canvas_;
    std::string caption_;
    bool showing_ = false;
    bool fullScreen_ = false;
    TControl* captured_ = nullptr;
};

}  // namespace zp
