// Writes a 16-bit FLIC (FLX, RGB565 pixels) for the playback benchmark: OUT
// WIDTH HEIGHT FRAMES. Every frame is a whole DTA_BRUN picture of bands
// that move down and blocks that move right, so every row changes; the
// ring frame leads back to the first picture.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "writer/FlicWriter.h"
#include "zoetrel/FlicRecords.h"

namespace {

using zoetrel::writer::Bytes;

std::uint16_t PixelAt(int x, int y, int frame) {
    const unsigned band = static_cast<unsigned>(y + 3 * frame) / 16, block = static_cast<unsigned>(x + 5 * frame) / 24;
    const unsigned red = (band * 7) & 31, green = (block * 13 + band) & 63, blue = (band + block * 3) & 31;
    return static_cast<std::uint16_t>(red << 11 | green << 5 | blue);
}

void PutPixel(Bytes& out, std::uint16_t pixel) {
    out.push_back(static_cast<std::uint8_t>(pixel));
    out.push_back(static_cast<std::uint8_t>(pixel >> 8));
}

// DTA_BRUN: per line a packet count byte, then runs of one pixel (a positive count, at most 127).
Bytes RunLengthPicture(int width, int height, int frame) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        out.push_back(0);
        for (int x = 0; x < width;) {
            const std::uint16_t pixel = PixelAt(x, y, frame);
            int run = 1;
            while (x + run < width && run < 127 && PixelAt(x + run, y, frame) == pixel) ++run;
            out.push_back(static_cast<std::uint8_t>(run));
            PutPixel(out, pixel);
            x += run;
        }
    }
    return out;
}

int Number(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) throw std::runtime_error(std::string("not a number from ") +
                                                                               std::to_string(low) + " to " + std::to_string(high) + ": " + text);
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT FRAMES\n", argv[0]);
        return 2;
    }
    try {
        const int width = Number(argv[2], 1, 4096), height = Number(argv[3], 1, 4096), frames = Number(argv[4], 1, 4000);
        zoetrel::writer::Flic flic;
        flic.magic = zoetrel::FLX_MAGIC;
        flic.depth = 16;
        flic.width = static_cast<std::uint16_t>(width);
        flic.height = static_cast<std::uint16_t>(height);
        flic.speed = 40;
        for (int k = 0; k <= frames; ++k)  // the last one is the ring frame: picture 0 again
            flic.frames.push_back({{{zoetrel::DTA_BRUN, RunLengthPicture(width, height, k % frames), {}}}, {}, {}, {}});
        zoetrel::writer::WriteFile(argv[1], zoetrel::writer::Write(flic));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
