// Writes the bundled sample animation at build time: make_sample OUT.flc
#include <cstdio>
#include <exception>

#include "writer/FlicWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample OUT.flc\n", stderr);
        return 2;
    }
    try {
        zoetrel::writer::WriteFile(argv[1], zoetrel::writer::MakeSampleAnimation());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
