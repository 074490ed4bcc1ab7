// The operating system's version query.
#pragma once

#include <cstdint>

namespace zp {

constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFO {
    std::uint32_t dwOSVersionInfoSize;
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFO) == 148);
bool GetVersionExA(OSVERSIONINFO* info);  // fails unless the size field is 148

}  // namespace zp
