// The exceptions the run-time raises.
#pragma once

#include <stdexcept>
#include <string>

namespace zp {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by file routines while I/O checking is on; ErrorCode follows the
// classic run-time codes (2 file not found, 100 disk read error, ...).
class EInOutError : public Exception {
public:
    EInOutError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

}  // namespace zp
