// Parts of the platform library that need large desktop libraries (SDL2,
// FreeType) live in modules of their own, loaded at first use, so a command
// that opens no window and draws no text never loads those libraries.
// Internal to the platform layer.
#pragma once

#include <string>

namespace zp {

// The address of `entry` in the module `name` (a file in the folder
// zoetrel/ beside the platform library, or beside the program), loaded on
// first use and kept for the process's life; null with `error` set when the
// module or the entry is missing.
void* ModuleEntry(const std::string& name, const char* entry, std::string* error);

}  // namespace zp
