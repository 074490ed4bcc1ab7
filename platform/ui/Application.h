// The application object and the interface of the backend it runs on
// (platform/backends/: headless or SDL2; Qt in its own library), chosen
// once at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace zp {

// What a backend does for forms and dialogs. Every call comes on the
// user-interface thread.
class TBackend {
public:
    virtual ~TBackend() = default;
    virtual const char* Name() const = 0;
    virtual void FormShown(TForm&) {}
    virtual void FormResized(TForm&) {}
    virtual void FormCaptionChanged(TForm&) {}
    // TForm::FullScreen changed.
    virtual void FormFullScreen(TForm&) {}
    virtual void FormPresent(TForm&) {}
    // A repaint was asked for on this thread: an event loop that is not the
    // application's (Qt's) has to be told.
    virtual void FormInvalidated(TForm&) {}
    virtual void FormDestroyed(TForm&) {}
    // Handles pending window events, waiting up to timeoutMs for the first.
    virtual void PumpEvents(int timeoutMs) = 0;
    // A modal message box; returns one of the mr* results.
    virtual int MessageBox(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    // The pixels a form's window shows (0x00RRGGBB, top row first); false
    // when the form has no window.
    virtual bool ReadWindowPixels(TForm&, std::vector<std::uint32_t>& /*pixels*/, int& /*width*/, int& /*height*/) {
        return false;
    }
};

class TApplication {
public:
    // The first application object becomes Application.
    explicit TApplication(std::unique_ptr<TBackend> backend);
    ~TApplication();

    // Picks the SDL2 backend; false (with the reason) when there is no
    // display or SDL2 was not built in. Headless is the default.
    bool UseWindows(std::string* error);
    void UseHeadless();
    // Installs a backend of the caller's own (tests record what forms ask of it).
    void UseBackend(std::unique_ptr<TBackend> backend, bool windowed);
    TBackend& Backend() { return *backend_; }
    bool Windowed() const;

    // Runs pending window events and the synchronize queue once, first
    // waiting up to waitMs for one of them (or WakeMainThread).
    void ProcessMessages(int waitMs = 0);
    // Runs events and the synchronize queue until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const;

    std::string Title = "Zoetrel";

private:
    std::unique_ptr<TBackend> backend_;
    struct State;
    std::unique_ptr<State> state_;
};

extern TApplication* Application;

}  // namespace zp
