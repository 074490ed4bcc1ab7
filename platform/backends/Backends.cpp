// The one place a backend is chosen: the application object starts headless,
// and UseWindows or UseHeadless switch it.
#include "platform/backends/Backends.h"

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

#ifndef ZP_WITH_SDL
std::unique_ptr<TBackend> MakeSdlBackend(std::string* error) {
    if (error) *error = "built without SDL2";
    return nullptr;
}
#endif

}  // namespace zp
