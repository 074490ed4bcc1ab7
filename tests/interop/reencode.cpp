// flic_reencode IN OUT [--fli|--flc] [--compact]: every picture of a FLIC
// file read by TFlicReader and written again by TFlicWriter, keeping its
// speed and its ring frame. The interop tests and the size table use it.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace {

int Reencode(int argc, char** argv) {
    const std::string in = argv[1], out = argv[2];
    zoetrel::TFlicReader reader(in);
    zoetrel::TFlicWriterOptions options{.kind = reader.Kind(), .width = reader.Width(), .height = reader.Height(),
                                        .speed = reader.DelayMs()};
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--fli") options.kind = zoetrel::TFlicKind::FLI;
        else if (option == "--flc") options.kind = zoetrel::TFlicKind::FLC;
        else if (option == "--compact") options.compact = true;
        else throw std::runtime_error("unknown option " + option);
    }
    // The ring frame is known at the end: read the pictures first.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::array<zoetrel::TRGB, 256>> palettes;
    while (const zoetrel::TFlicFrame* frame = reader.Next()) {
        pictures.emplace_back(frame->Pixels.begin(), frame->Pixels.end());
        std::copy(frame->Palette.begin(), frame->Palette.end(), palettes.emplace_back().begin());
    }
    if (reader.State() == zoetrel::TFlicReader::TState::Refused) throw std::runtime_error(reader.Refusal().Text());
    options.ringFrame = reader.HasRingFrame();
    zoetrel::TFlicWriter writer(out, options);
    for (std::size_t i = 0; i < pictures.size(); ++i) writer.AddFrame(pictures[i], palettes[i]);
    writer.Finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc < 3 ? stderr : stdout, "usage: flic_reencode IN OUT [--fli|--flc] [--compact]\n");
        return argc < 3 ? 2 : 0;
    }
    try {
        return Reencode(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flic_reencode: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
