// Writes the bundled sample animation at build time: make_sample OUT.flc
#include <array>
#include <cstdio>
#include <exception>
#include <vector>

#include "Sample.h"
#include "zoetrel/FlicWriter.h"

// Returns 2 for a wrong argument count and 1 when writing fails, so a build step can tell that
// there is no finished sample.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample OUT.flc\n", stderr);
        return 2;
    }
    try {
        zoetrel::TFlicWriter writer(argv[1], {.kind = zoetrel::TFlicKind::FLC,
                                              .width = zoetrel::cli::kSampleWidth,
                                              .height = zoetrel::cli::kSampleHeight,
                                              .speed = zoetrel::cli::kSampleSpeed});
        // Both buffers are reused: DrawSampleFrame fills them for frame i, then AddFrame is given
        // them before the next turn.
        std::vector<std::uint8_t> indices;
        std::array<zoetrel::TRGB, 256> palette;
        for (int i = 0; i < zoetrel::cli::kSampleFrames; ++i) {
            zoetrel::cli::DrawSampleFrame(i, indices, palette);
            writer.AddFrame(indices, palette);
        }
        // Comes after the last AddFrame, and inside the try so that an exception from it also
        // gives exit code 1.
        writer.Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
