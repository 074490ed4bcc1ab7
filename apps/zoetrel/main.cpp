// zoetrel: play, inspect and export FLIC animations with the Zoetrel component.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "Commands.h"
#include "Failure.h"
#include "Options.h"

namespace {

constexpr const char* kUsage =
    "Usage: zoetrel COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Plays FLIC animations (FLI and FLC) with the Zoetrel component.\n"
    "\n"
    "Commands:\n"
    "  play [FILE]          play FILE in a window (the bundled sample without FILE)\n"
    "  info FILE            print the animation's size, speed, frames and chunks\n"
    "  export FILE OUT      write the frames as PNG pictures, an animated GIF or WebP\n"
    "  design               load the package and show the component at design time\n"
    "  make OUT INPUT...    write PNG pictures or an animated GIF as a FLIC file\n"
    "  thumbnail IN OUT.png write one picture of IN, scaled down, for file managers\n"
    "\n"
    "Run 'zoetrel COMMAND --help' for a command's options, 'zoetrel --version' for the version.\n";

// Ties a command's name on the command line to the function that runs it; the function's result
// becomes the exit code.
struct Command {
    const char* name;
    int (*run)(const zoetrel::cli::Args&);
};

// A new command needs an entry here and its own line in kUsage, which is not built from this
// table.
constexpr Command kCommands[] = {
    {"play", zoetrel::cli::RunPlay},
    {"info", zoetrel::cli::RunInfo},
    {"export", zoetrel::cli::RunExport},
    {"design", zoetrel::cli::RunDesign},
    {"make", zoetrel::cli::RunMake},
    {"thumbnail", zoetrel::cli::RunThumbnail},
};

}  // namespace

// Exit codes: 0 for help and version, 2 for a command line that cannot be used, 1 for a failure
// caught below, else what the command returns.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        // Help that was asked for goes to stdout, so it can be piped; the same text after a bare
        // call goes to stderr.
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (name == "--version" || name == "-V") {
        std::printf("zoetrel %s\n", ZOETREL_VERSION);
        return 0;
    }
    // Holds what follows the command's name: "zoetrel info --json a.flc" gives "--json" and
    // "a.flc". The argc check above keeps argv + 2 within range.
    zoetrel::cli::Args args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        try {
            // The handlers are tried in order, so the general std::exception one has to stay last.
            return command.run(args);
        } catch (const zoetrel::cli::UsageError& e) {
            std::fprintf(stderr, "zoetrel %s: %s\nRun 'zoetrel %s --help' for its options.\n", command.name,
                         e.message.c_str(), command.name);
            return 2;
        } catch (const zoetrel::cli::EFileFailure& e) {
            zoetrel::cli::ReportFailure(command.name, e.File, e.Reason);
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zoetrel %s: %s\n", command.name, e.what());
            return 1;
        }
    }
    // rfind from position 0 tests only the first character: "-x" is called an option, "plya" a
    // command.
    const char* kind = name.rfind('-', 0) == 0 ? "option" : "command";
    std::fprintf(stderr, "zoetrel: unknown %s '%s'\nRun 'zoetrel --help' for the list of commands.\n", kind,
                 name.c_str());
    return 2;
}
