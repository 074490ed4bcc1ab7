// Termination: the handler first, then the process ends.
#include "platform/runtime/Halt.h"

#include <cstdio>
#include <cstdlib>

#include "platform/runtime/HandlerSlot.h"

namespace zp {
namespace {

detail::THandlerSlot<THaltHandler>& HaltHandler() {
    static detail::THandlerSlot<THaltHandler> slot;
    return slot;
}

}  // namespace

void Halt(int exitCode) {
    if (THaltHandler handler = HaltHandler().Get()) handler(exitCode);
    // A handler that returns does not stop the halt.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

THaltHandler SetHaltHandler(THaltHandler handler) { return HaltHandler().Swap(std::move(handler)); }

}  // namespace zp
