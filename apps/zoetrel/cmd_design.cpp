/*
 * Prints a notice to stderr and returns 1, whatever the arguments.
 */
#include "Commands.h"

#include <cstdio>

namespace zoetrel::cli {

int RunDesign(const Args&) {
    std::fputs("zoetrel design: not built yet\n", stderr);
    return 1;
}

}  // namespace zoetrel::cli
