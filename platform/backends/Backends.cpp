// The one place a backend is chosen: the application object starts headless,
// and UseWindows or UseHeadless switch it.
#include "platform/backends/Backends.h"

#include <cstdlib>

#include "platform/runtime/Modules.h"

namespace zp {
namespace {

TApplication gApplication(MakeHeadlessBackend());

}  // namespace

bool TApplication::UseWindows(std::string* error) {
    std::unique_ptr<TBackend> windows = MakeSdlBackend(error);
    if (!windows) return false;
    UseBackend(std::move(windows), true);
    return true;
}

void TApplication::UseHeadless() { UseBackend(MakeHeadlessBackend(), false); }

std::unique_ptr<TBackend> MakeSdlBackend(std::string* error) {
#ifdef ZP_WITH_SDL
    // Without any display to talk to, SDL's probing only adds noise on stderr.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
        if (error) *error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    using TEntry = TBackend* (*)(std::string*);
    auto entry = reinterpret_cast<TEntry>(ModuleEntry("ZoetrelPlatformSdl", "zp_make_sdl_backend", error));
    return std::unique_ptr<TBackend>(entry ? entry(error) : nullptr);
#else
    if (error) *error = "built without SDL2";
    return nullptr;
#endif
}

}  // namespace zp
