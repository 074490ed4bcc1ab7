// How every subcommand says that a file failed: one line on stderr,
// "zoetrel COMMAND: FILE: reason", built here and nowhere else.
#pragma once

#include <stdexcept>
#include <string>

#include "zoetrel/FlicPlayer.h"

namespace zoetrel::cli {

// "zoetrel info: a.flc: not a FLIC file (magic 0x1234)\n"
std::string FileLine(const std::string& command, const std::string& file, const std::string& text);
// "1 frame", "2 frames": a count and its noun in agreement.
std::string Counted(long count, const std::string& noun);
// Writes FileLine to stderr in one write, so lines from two threads never mix.
void ReportFailure(const std::string& command, const std::string& file, const std::string& reason);

// Why the player could not play its file: the refusal it kept (what was
// wrong, with the frame record and offset), else `said`, the message it
// showed or the error it raised.
std::string ReasonOf(const TZoetrel& player, const std::string& said);

// A failure of one named file. main reports it with ReportFailure and exits 1.
class EFileFailure : public std::runtime_error {
public:
    EFileFailure(std::string file, std::string reason)
        : std::runtime_error(file + ": " + reason), File(std::move(file)), Reason(std::move(reason)) {}
    std::string File;
    std::string Reason;
};

}  // namespace zoetrel::cli
