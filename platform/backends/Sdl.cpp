// SDL2 windows for forms: each shown form gets a window, a renderer and a
// streaming texture its surface is uploaded to. Everything here runs on the
// user-interface thread.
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
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    int windowedWidth = 0, windowedHeight = 0;  // the size to return to from full screen
};

TSdlWindow* WindowOf(TForm& form) { return static_cast<TSdlWindow*>(form.BackendData); }

void DestroyTexture(TSdlWindow& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = nullptr;
    w.textureWidth = w.textureHeight = 0;
}

void Destroy(TSdlWindow* w) {
    DestroyTexture(*w);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
}

// Under Xvfb or without a GPU the accelerated renderer often cannot start;
// the software one always can.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// A zero-sized surface has nothing to show; the window keeps its last picture.
bool MatchTexture(TSdlWindow& w, const TSurface& surface) {
    if (w.texture && w.textureWidth == surface.Width() && w.textureHeight == surface.Height()) return true;
    DestroyTexture(w);
    if (surface.Width() <= 0 || surface.Height() <= 0) return false;
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, surface.Width(),
                                  surface.Height());
    if (!w.texture) return false;
    SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);  // surfaces leave the alpha byte zero
    w.textureWidth = surface.Width();
    w.textureHeight = surface.Height();
    return true;
}

// Draws the form's surface into the renderer's back buffer.
bool Render(TSdlWindow& w, TSurface& surface) {
    if (!MatchTexture(w, surface)) return false;
    if (SDL_UpdateTexture(w.texture, nullptr, surface.Row(0), surface.Width() * 4) != 0) return false;
    SDL_RenderClear(w.renderer);
    return SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr) == 0;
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
        if (w->window) w->renderer = CreateRenderer(w->window);
        if (!w->renderer) {
            std::fprintf(stderr, "zoetrel: cannot open a window: %s\n", SDL_GetError());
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
        DestroyTexture(*w);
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
        if (Render(*w, *form.Surface())) SDL_RenderPresent(w->renderer);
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
        if (!w || !IsMainThread() || SDL_GetRendererOutputSize(w->renderer, &width, &height) != 0) return false;
        if (!Render(*w, *form.Surface())) return false;
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        bool read = SDL_RenderReadPixels(w->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
        SDL_RenderPresent(w->renderer);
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
