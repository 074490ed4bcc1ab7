// The backends the application object can run on. Internal to the platform
// layer.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Application.h"

namespace zp {

std::unique_ptr<TBackend> MakeHeadlessBackend();
// Null when SDL2 is not built in; `error` says why it cannot start.
std::unique_ptr<TBackend> MakeSdlBackend(std::string* error);

}  // namespace zp
