#include "Commands.h"

#include <cstdio>

namespace zoetrel::cli {

int RunPlay(const Args&) {
    std::fputs("zoetrel play: not built yet\n", stderr);
    return 1;
}

}  // namespace zoetrel::cli
