// What the player raises when its reader refuses a file, each with the
// reason, the frame record and the offset (TFlicRefusal) beside the message.
#pragma once

#include <string>
#include <utility>

#include "platform/runtime/Exceptions.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel {

// A file refused for what its bytes say.
class EFlicFormatError : public zp::Exception {
public:
    explicit EFlicFormatError(TFlicRefusal refusal) : zp::Exception(refusal.Text()), Refusal(std::move(refusal)) {}
    TFlicRefusal Refusal;
};

// A frame record that could not be read: the file ends inside it, or the read
// itself failed. Still the run-time's I/O error, with its code and message.
class EFlicReadError : public zp::EInOutError {
public:
    EFlicReadError(int code, const std::string& message, TFlicRefusal refusal)
        : zp::EInOutError(code, message), Refusal(std::move(refusal)) {}
    TFlicRefusal Refusal;
};

}  // namespace zoetrel
