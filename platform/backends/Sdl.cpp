// SDL2 windows for forms: each shown form gets a window whose own surface
// its pixels are copied into. Everything here runs on the user-interface
// thread.
#include <errno.h>  // program_invocation_short_name
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include <SDL.h>

#include "platform/backends/Backends.h"
#include "platform/runtime/Threads.h"

namespace zp {
namespace {

struct TSdlWindow {
    SDL_Window* window = nullptr;
    int windowedWidth = 0, windowedHeight = 0;  // the size to return to from full screen
};

TSdlWindow* WindowOf(TForm& form) { return static_cast<TSdlWindow*>(form.BackendData); }

void Destroy(TSdlWindow* w) {
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
}

// The form's pixels as an SDL surface, without a copy; surfaces leave the
// alpha byte zero, so it is not read as alpha.
SDL_Surface* Wrap(TSurface& surface) {
    return SDL_CreateRGBSurfaceWithFormatFrom(surface.Row(0), surface.Width(), surface.Height(), 32,
                                              surface.Width() * 4, SDL_PIXELFORMAT_RGB888);
}

// Copies the form's pixels into the window's surface, scaled if the window
// has another size (a resize on its way, or a display that scales).
bool Draw(SDL_Window* window, TSurface& surface, SDL_Surface*& target) {
    target = SDL_GetWindowSurface(window);
    if (!target || surface.Width() <= 0 || surface.Height() <= 0) return false;  // nothing to show yet
    if (target->format->format == SDL_PIXELFORMAT_RGB888 && target->w == surface.Width() &&
        target->h == surface.Height()) {
        if (SDL_LockSurface(target) != 0) return false;
        auto* rows = static_cast<std::uint8_t*>(target->pixels);
        for (int y = 0; y < target->h; ++y)
            std::memcpy(rows + static_cast<std::size_t>(y) * target->pitch, surface.Row(y), surface.Width() * 4u);
        SDL_UnlockSurface(target);
        return true;
    }
    SDL_Surface* source = Wrap(surface);
    if (!source) return false;
    const bool drawn = SDL_BlitScaled(source, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(source);
    return drawn;
}

bool Present(SDL_Window* window, TSurface& surface) {
    SDL_Surface* target = nullptr;
    return Draw(window, surface, target) && SDL_UpdateWindowSurface(window) == 0;
}

TMouseButton ButtonOf(Uint8 sdlButton) {
    if (sdlButton == SDL_BUTTON_RIGHT) return mbRight;
    if (sdlButton == SDL_BUTTON_MIDDLE) return mbMiddle;
    return mbLeft;
}

TShiftState ShiftOf(Uint32 buttons, bool doubleClick) {
    SDL_Keymod keys = SDL_GetModState();
    TShiftState shift = 0;
    auto add = [&](bool on, TShiftStateItem item) {
        if (on) shift |= 1u << item;
    };
    add(keys & KMOD_SHIFT, ssShift);
    add(keys & KMOD_ALT, ssAlt);
    add(keys & KMOD_CTRL, ssCtrl);
    add(buttons & SDL_BUTTON_LMASK, ssLeft);
    add(buttons & SDL_BUTTON_RMASK, ssRight);
    add(buttons & SDL_BUTTON_MMASK, ssMiddle);
    add(doubleClick, ssDouble);
    return shift;
}

struct TButtonResult {
    TMsgDlgBtn button;
    const char* text;
    int result;
};
// In the order the buttons appear. Buttons without a modal result of their
// own (all / yes to all / no to all / help) are not offered.
const TButtonResult kButtons[] = {
    {mbYes, "Yes", mrYes},          {mbNo, "No", mrNo},           {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel}, {mbAbort, "Abort", mrAbort}, {mbRetry, "Retry", mrRetry},
    {mbIgnore, "Ignore", mrIgnore},
};

Uint32 MessageBoxFlags(TMsgDlgType type) {
    if (type == mtError) return SDL_MESSAGEBOX_ERROR;
    if (type == mtWarning) return SDL_MESSAGEBOX_WARNING;
    return SDL_MESSAGEBOX_INFORMATION;
}

class TSdlBackend : public TBackend {
public:
    TSdlBackend() {
        // Other threads end the event wait with an event of their own.
        SetMainThreadWaker([] {
            SDL_Event wake{};
            wake.type = SDL_USEREVENT;
            SDL_PushEvent(&wake);
        });
    }

    ~TSdlBackend() override {
        SetMainThreadWaker(nullptr);
        for (auto& [id, form] : forms_) {
            Destroy(WindowOf(*form));
            form->BackendData = nullptr;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* Name() const override { return "sdl2"; }

    void FormShown(TForm& form) override {
        if (TSdlWindow* existing = WindowOf(form)) {
            SDL_ShowWindow(existing->window);
            FormPresent(form);
            return;
        }
        auto* w = new TSdlWindow;
        w->window = SDL_CreateWindow(form.Caption().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     std::max(1, form.ClientWidth()), std::max(1, form.ClientHeight()),
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (!w->window) {
            std::fprintf(stderr, "%s: cannot open a window: %s\n", program_invocation_short_name, SDL_GetError());
            Destroy(w);
            return;
        }
        form.BackendData = w;
        forms_[SDL_GetWindowID(w->window)] = &form;
        if (form.FullScreen()) FormFullScreen(form);
        FormPresent(form);
    }

    void FormResized(TForm& form) override {
        TSdlWindow* w = WindowOf(form);
        if (!w) return;
        SDL_SetWindowSize(w->window, std::max(1, form.ClientWidth()), std::max(1, form.ClientHeight()));
        FormPresent(form);
    }

    void FormCaptionChanged(TForm& form) override {
        if (TSdlWindow* w = WindowOf(form)) SDL_SetWindowTitle(w->window, form.Caption().c_str());
    }

    void FormFullScreen(TForm& form) override {
        TSdlWindow* w = WindowOf(form);
        if (!w) return;
        if (form.FullScreen()) {
            SDL_GetWindowSize(w->window, &w->windowedWidth, &w->windowedHeight);
            SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_SetWindowFullscreen(w->window, 0);
        // Without a window manager nothing else puts the old size back.
        if (w->windowedWidth > 0) SDL_SetWindowSize(w->window, w->windowedWidth, w->windowedHeight);
    }

    void FormPresent(TForm& form) override {
        TSdlWindow* w = WindowOf(form);
        if (!w || !IsMainThread()) return;
        Present(w->window, *form.Surface());
    }

    void FormDestroyed(TForm& form) override {
        TSdlWindow* w = WindowOf(form);
        if (!w) return;
        forms_.erase(SDL_GetWindowID(w->window));
        Destroy(w);
        form.BackendData = nullptr;
    }

    void PumpEvents(int timeoutMs) override {
        SDL_Event event;
        bool pending = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) : SDL_PollEvent(&event);
        while (pending) {
            Handle(event);
            pending = SDL_PollEvent(&event);
        }
    }

    int MessageBox(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override {
        constexpr Uint32 kKeyDefault = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        const TMsgDlgBtn keyDefault = KeyboardDefault(buttons);
        std::vector<SDL_MessageBoxButtonData> offered;
        for (const TButtonResult& b : kButtons)
            if (buttons.Contains(b.button)) offered.push_back({b.button == keyDefault ? kKeyDefault : 0, b.result, b.text});
        if (offered.empty()) offered.push_back({kKeyDefault, mrOk, "OK"});
        SDL_MessageBoxData box{MessageBoxFlags(type), nullptr, Application ? Application->Title.c_str() : "",
                               message.c_str(), static_cast<int>(offered.size()), offered.data(), nullptr};
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return mrNone;
        }
        return chosen < 0 ? mrNone : chosen;  // -1: the box was closed
    }

    bool ReadWindowPixels(TForm& form, std::vector<std::uint32_t>& pixels, int& width, int& height) override {
        TSdlWindow* w = WindowOf(form);
        SDL_Surface* target = nullptr;
        if (!w || !IsMainThread() || !Draw(w->window, *form.Surface(), target)) return false;
        width = target->w;
        height = target->h;
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        if (SDL_LockSurface(target) != 0) return false;
        const bool read = SDL_ConvertPixels(width, height, target->format->format, target->pixels, target->pitch,
                                            SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) == 0;
        SDL_UnlockSurface(target);
        SDL_UpdateWindowSurface(w->window);
        for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
        return read;
    }

private:
    TForm* FormOf(Uint32 windowId) const {
        auto found = forms_.find(windowId);
        return found == forms_.end() ? nullptr : found->second;
    }

    void Handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT: Application->Terminate(); break;
            case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
            case SDL_KEYDOWN: HandleKey(event.key); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: HandleButton(event.button); break;
            case SDL_MOUSEMOTION: HandleMotion(event.motion); break;
            default: break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& event) {
        TForm* form = FormOf(event.windowID);
        if (!form) return;
        if (event.event == SDL_WINDOWEVENT_EXPOSED) FormPresent(*form);
        if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) form->WindowResized(event.data1, event.data2);
        if (event.event != SDL_WINDOWEVENT_CLOSE) return;
        // Copied: the handler may destroy the form.
        TNotifyEvent onClose = form->OnClose;
        if (onClose) onClose(form);
        else Application->Terminate();
    }

    void HandleKey(const SDL_KeyboardEvent& event) {
        TForm* form = FormOf(event.windowID);
        if (!form || !form->OnKeyDown) return;
        auto onKeyDown = form->OnKeyDown;
        onKeyDown(SDL_GetKeyName(event.keysym.sym));
    }

    void HandleButton(const SDL_MouseButtonEvent& event) {
        TForm* form = FormOf(event.windowID);
        if (!form) return;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        TShiftState shift = ShiftOf(SDL_GetMouseState(nullptr, nullptr), down && event.clicks == 2);
        form->MouseEvent(down ? TForm::meDown : TForm::meUp, ButtonOf(event.button), shift, event.x, event.y);
    }

    void HandleMotion(const SDL_MouseMotionEvent& event) {
        if (TForm* form = FormOf(event.windowID))
            form->MouseEvent(TForm::meMove, mbLeft, ShiftOf(event.state, false), event.x, event.y);
    }

    std::map<Uint32, TForm*> forms_;
};

// Without a display SDL falls back to drivers that show nothing; unless the
// user asked for one of them, that is no display at all.
bool ShowsNothing(const char* driver) {
    bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    return invisible && !SDL_getenv("SDL_VIDEODRIVER");
}

}  // namespace

std::unique_ptr<TBackend> MakeSdlBackend(std::string* error) {
    // Without any display to talk to, SDL's probing only adds noise on stderr.
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER")) {
        if (error) *error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    // A form's OnClose decides what closing its window means.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Window surfaces straight to the display: SDL would otherwise put them
    // through OpenGL, which without a graphics card is a software GPU on
    // every core. The environment variable still decides if set.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
        if (error) *error = std::string("only the ") + SDL_GetCurrentVideoDriver() + " video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<TSdlBackend>();
}

}  // namespace zp
