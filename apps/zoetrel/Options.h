// A small GNU-style option parser shared by the subcommands:
// --name VALUE, --name=VALUE, flags, -h/--help, and positional arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace zoetrel::cli {

struct OptionSpec {
    std::string name;       // without the leading dashes
    std::string valueName;  // empty: a flag
    std::string help;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // flags map to ""
    std::vector<std::string> positional;
    bool help = false;

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    std::string Value(const std::string& name) const;
};

// Throws UsageError on an unknown option or a missing value.
ParsedOptions ParseOptions(const Args& args, const std::vector<OptionSpec>& specs);
std::string FormatUsage(const std::string& synopsis, const std::string& description,
                        const std::vector<OptionSpec>& specs);

// With --help given, prints the usage on stdout and returns true: the
// command then ends with exit code 0.
bool HelpPrinted(const ParsedOptions& options, const std::string& synopsis, const std::string& description,
                 const std::vector<OptionSpec>& specs);

struct UsageError {
    std::string message;
};

// Number parsing with range checks; throw UsageError naming the option.
long ParseInteger(const std::string& option, const std::string& text, long min, long max);
double ParseReal(const std::string& option, const std::string& text, double min, double max);
// "WxH" of a picture a FLIC file may have: each side from 1 to MaxPictureSide,
// at most MaxPicturePixels in all.
void ParseSize(const std::string& option, const std::string& text, int& width, int& height);

}  // namespace zoetrel::cli
