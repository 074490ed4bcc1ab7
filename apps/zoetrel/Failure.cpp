/*
 * Builds the failure line apart from writing it, so that other reports can reuse its shape.
 */
#include "Failure.h"

#include <cstdio>

namespace zoetrel::cli {

std::string FileLine(const std::string& command, const std::string& file, const std::string& text) {
    return "zoetrel " + command + ": " + file + ": " + text + "\n";
}

// Plurals only gain an s, so the noun must suit that; 0 gives "0 frames".
std::string Counted(long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void ReportFailure(const std::string& command, const std::string& file, const std::string& reason) {
    std::fputs(FileLine(command, file, reason).c_str(), stderr);
    std::fflush(stderr);
}

std::string ReasonOf(const TZoetrel& player, const std::string& said) {
    // A kept refusal outranks the message, as it can carry the record and offset.
    const TFlicRefusal refusal = player.LastRefusal();
    return refusal.Reason.empty() ? said : refusal.Text();
}

}  // namespace zoetrel::cli
