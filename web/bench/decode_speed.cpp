// Native decode speed of the codec over bytes in memory, with the work the
// WebAssembly build does per frame (the frame, then its RGBA), for the
// side-by-side figures of web/bench/run.sh.
//
//   decode_speed FILE...    one line per file: name, frames decoded, frames per second
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicReader.h"

namespace {

constexpr double kSecondsPerFile = 0.5;

void Measure(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zoetrel::TMemorySource source(bytes);
    zoetrel::TFlicReader reader(source, zoetrel::TFlicReader::TReadMode::Memory);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(reader.Width()) * reader.Height() * 4);
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    long frames = 0;
    double seconds = 0;
    while (seconds < kSecondsPerFile) {
        reader.Rewind();
        while (const zoetrel::TFlicFrame* frame = reader.Next()) {
            zoetrel::ToRGBA(*frame, rgba);
            ++frames;
        }
        seconds = std::chrono::duration<double>(TClock::now() - start).count();
    }
    std::printf("%s %ld %.0f\n", path, frames, frames / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(argc < 2 ? stderr : stdout, "usage: decode_speed FILE...\n");
        return argc < 2 ? 2 : 0;
    }
    try {
        for (int i = 1; i < argc; ++i) Measure(argv[i]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decode_speed: %s\n", e.what());
        return 1;
    }
}
