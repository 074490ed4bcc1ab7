#include "Commands.h"

#include <cstdio>

namespace zoetrel::cli {

int RunInfo(const Args&) {
    std::fputs("zoetrel info: not built yet\n", stderr);
    return 1;
}

}  // namespace zoetrel::cli
