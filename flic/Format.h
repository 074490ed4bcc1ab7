// The messages the user sees when the reader refuses a file; why it refused
// is kept apart, in the component's last refusal.
#pragma once

#include <string>

#include "codec/FrameParser.h"

namespace zoetrel {

inline const std::string kLoadErrorMessage = "There was an error while attempting to load the selected file.";
inline std::string RunLoadErrorMessage(const std::string& fileName) {
    return "There was an error while attempting to load " + fileName + ".";
}

}  // namespace zoetrel
