/*
 * Turns a subcommand's arguments into named values and positionals, and later turns the value
 * texts into checked numbers. ParseOptions matches each argument against the caller's OptionSpec
 * list, the same kind of list FormatUsage lays out as help. Values stay plain strings until
 * ParseInteger, ParseReal or ParseSize converts them, so a range error surfaces only when a caller
 * asks for the number. Bad input leaves as a thrown UsageError; nothing here prints it or ends the
 * process.
 */
#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zoetrel/Limits.h"

namespace zoetrel::cli {

// An absent option and a flag that was given both yield an empty string; Has tells them apart.
std::string ParsedOptions::Value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

namespace {

// The result points into `specs`, so it holds only while that vector is alive and unchanged.
const OptionSpec* FindSpec(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& spec : specs)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

// Asking for help does not end the scan, so a wrong option after --help still throws. An option
// given twice keeps its last value.
ParsedOptions ParseOptions(const Args& args, const std::vector<OptionSpec>& specs) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        if (arg == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + i + 1, args.end());
            break;
        }
        // A lone "-" counts as positional, which lets a command take it as standard input; so does
        // an empty argument.
        if (arg.size() < 2 || arg[0] != '-' || arg == "-") {
            parsed.positional.push_back(arg);
            continue;
        }
        // One dash or two make no difference: "-speed" and "--speed" both look up "speed". A
        // positional that starts with a dash therefore has to follow "--".
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only: "--out=a=b" gives the value "a=b". "--out=" gives an empty
        // value, which still counts as one, so a flag written that way is refused.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionSpec* spec = FindSpec(specs, name);
        if (!spec) throw UsageError{"unknown option '" + arg + "'"};
        if (spec->valueName.empty()) {
            if (inlineValue) throw UsageError{"option '--" + name + "' takes no value"};
            parsed.values[name] = "";
        } else if (inlineValue) {
            parsed.values[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, so "--speed -5" reads "-5", and the
            // loop skips it afterwards.
            parsed.values[name] = args[++i];
        } else {
            throw UsageError{"option '--" + name + "' needs a value (" + spec->valueName + ")"};
        }
    }
    return parsed;
}

namespace {

std::string UsageRow(std::string left, const std::string& help) {
    // Help texts line up at column 24, with at least two spaces before them: the 12 characters of
    // "  -h, --help" are padded to 24, while a left part of 30 grows to 32.
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    return left + help + "\n";
}

}  // namespace

std::string FormatUsage(const std::string& synopsis, const std::string& description,
                        const std::vector<OptionSpec>& specs) {
    std::string text = "Usage: " + synopsis + "\n\n" + description + "\n\nOptions:\n";
    for (const OptionSpec& spec : specs)
        text += UsageRow("  --" + spec.name + (spec.valueName.empty() ? "" : " " + spec.valueName), spec.help);
    return text + UsageRow("  -h, --help", "show this help");
}

bool HelpPrinted(const ParsedOptions& options, const std::string& synopsis, const std::string& description,
                 const std::vector<OptionSpec>& specs) {
    if (!options.help) return false;
    std::fputs(FormatUsage(synopsis, description, specs).c_str(), stdout);
    return true;
}

namespace {

// 1, 0.5, 255: as short as the value allows.
std::string FormatReal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

long ParseInteger(const std::string& option, const std::string& text, long min, long max) {
    // strtol sets errno on overflow but does not clear it on success; an ERANGE left by an earlier
    // call would reject a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // A stop before the terminator means trailing junk, as in "12x". Empty text needs its own
    // test, because there `end` already stands on the terminator.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
        throw UsageError{"--" + option + " expects a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'"};
    return value;
}

double ParseReal(const std::string& option, const std::string& text, double min, double max) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that "nan", which strtod accepts, is refused: each
    // comparison with NaN is false.
    if (text.empty() || *end != '\0' || !(value >= min && value <= max))
        throw UsageError{"--" + option + " expects a number from " + FormatReal(min) + " to " + FormatReal(max) +
                         ", not '" + text + "'"};
    return value;
}

void ParseSize(const std::string& option, const std::string& text, int& width, int& height) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) throw UsageError{"--" + option + " expects WIDTHxHEIGHT, not '" + text + "'"};
    // "320x200" becomes "320" and "200". "320x" fails on its empty height, and "1x2x3" fails
    // because "2x3" is not a number. `width` is already set when a bad height throws.
    width = static_cast<int>(ParseInteger(option, text.substr(0, x), 1, MaxPictureSide));
    height = static_cast<int>(ParseInteger(option, text.substr(x + 1), 1, MaxPictureSide));
    // Multiplied in 64 bits, so that the product of two large sides cannot wrap before it is
    // compared.
    const std::uint64_t pixels = std::uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height);
    if (pixels > MaxPicturePixels)
        throw UsageError{"--" + option + " " + text + " is " + std::to_string(pixels) + " pixels, more than the " +
                         std::to_string(MaxPicturePixels) + " of the largest picture a file may have"};
}

}  // namespace zoetrel::cli
