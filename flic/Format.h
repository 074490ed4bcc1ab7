// What the reader accepts of a FLIC file beyond the record layouts, and how it
// reports a file it refuses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/System.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

// A frame record that cannot be right or does not fit the frame table (too
// many chunks, a frame or chunk size below its own header). Open reports it
// with its load message; in a playback run ReadDiskFrame raises it with what()
// holding the run's load message, to be shown as it is.
class EFlicFormatError : public zp::Exception {
public:
    using zp::Exception::Exception;
};

inline const std::string kLoadErrorMessage = "There was an error while attempting to load the selected file.";
inline std::string RunLoadErrorMessage(const std::string& fileName) {
    return "There was an error while attempting to load " + fileName + ".";
}

// A FLIC magic, 1 to MaxFrames frames and a picture of at least one pixel.
bool HeaderAccepted(const TFlicHeader& header);

// 1/70 s to milliseconds, rounded to nearest; saturates at the 32-bit range.
std::int32_t FliSpeedToMilliseconds(std::int32_t speed);

// Payload bytes an Open into memory may hold of a file of fileSize bytes.
// Real files hold about their own size; twice that, plus one picture for a
// copy chunk read past a short size field, is far beyond any of them, yet
// stops records that overlap from holding the file many times over.
inline std::uint64_t MemoryPayloadBudget(const TFlicHeader& header, std::uint64_t fileSize) {
    return 2 * fileSize + static_cast<std::uint64_t>(header.width) * header.height;
}

}  // namespace zoetrel
