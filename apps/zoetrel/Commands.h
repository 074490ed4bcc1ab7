// The zoetrel command's subcommands. Each gets the arguments after its name
// and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace zoetrel::cli {

using Args = std::vector<std::string>;

int RunInfo(const Args& args);
int RunPlay(const Args& args);
int RunExport(const Args& args);
int RunDesign(const Args& args);
int RunMake(const Args& args);
int RunThumbnail(const Args& args);

}  // namespace zoetrel::cli
