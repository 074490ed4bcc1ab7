// The files a command is writing under a temporary name, so that whatever
// ends it removes them: its own clean-up on failure, or the signal path
// before the process exits (a second SIGINT or SIGTERM ends it at once).
#pragma once

#include <string>

namespace zoetrel::cli {

// Creates a new, private file in `folder` (O_EXCL, no link followed) with
// a short name of its own, whatever the length of the target's name, and
// registers it. Throws std::system_error.
std::string CreateTemporary(const std::string& folder);
// The file became the target, or was removed: nothing to clean up any more.
void ForgetTemporary(const std::string& path);
// Removes every registered file. Safe from the signal thread at any moment;
// allocates nothing.
void RemoveTemporaries();

}  // namespace zoetrel::cli
