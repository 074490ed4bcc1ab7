// Application termination through a replaceable handler.
#pragma once

#include <functional>

namespace zp {

// Ends the application at once. Tests replace the handler.
using THaltHandler = std::function<void(int exitCode)>;
[[noreturn]] void Halt(int exitCode);
THaltHandler SetHaltHandler(THaltHandler handler);  // returns the previous one

}  // namespace zp
