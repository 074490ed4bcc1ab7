#include "Commands.h"

#include <cstdio>

namespace zoetrel::cli {

int RunExport(const Args&) {
    std::fputs("zoetrel export: not built yet\n", stderr);
    return 1;
}

}  // namespace zoetrel::cli
