// Writes seed inputs: make_seeds <dir> fills <dir>/<harness>/. Byte-exact
// files with quirks come from the fixture writer, whole animations from
// TFlicWriter.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Animation.h"
#include "writer/FlicWriter.h"

namespace {

using namespace zoetrel::writer;
namespace fs = std::filesystem;

constexpr int kWidth = 16, kHeight = 8;

std::vector<std::uint8_t> Picture(int seed) {
    std::vector<std::uint8_t> picture(kWidth * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>((i / 3 + seed * (i % 5)) & 0xFF);
    return picture;
}

std::vector<RGB> Colors(std::uint8_t limit) {
    std::vector<RGB> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = {static_cast<std::uint8_t>(i % limit), static_cast<std::uint8_t>((i * 3) % limit),
                     static_cast<std::uint8_t>((i * 7) % limit)};
    return colors;
}

Chunk MakeChunk(std::uint16_t type, Bytes payload) {
    Chunk chunk;
    chunk.type = type;
    chunk.payload = std::move(payload);
    return chunk;
}

Frame MakeFrame(std::vector<Chunk> chunks, Bytes padding = {}) {
    Frame frame;
    frame.chunks = std::move(chunks);
    frame.padding = std::move(padding);
    return frame;
}

Flic MakeFlic(std::uint16_t magic, std::uint16_t width, std::int32_t speed) {
    Flic flic;
    flic.magic = magic;
    flic.width = width;
    flic.height = kHeight;
    flic.speed = speed;
    return flic;
}

// The decoder harnesses read the picture size from two leading bytes.
Bytes WithGeometry(const Bytes& payload) {
    Bytes out{kWidth - 1, kHeight - 1};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Flic SmallFli() {
    Flic flic = MakeFlic(0xAF11, kWidth, 5);
    const auto first = Picture(1), second = Picture(2);
    flic.frames.push_back(MakeFrame({MakeChunk(11, EncodeColor64(Colors(64))),
                                     MakeChunk(15, EncodeByteRun(first, kWidth, kHeight))}));
    flic.frames.push_back(MakeFrame({MakeChunk(12, EncodeDeltaFLI(first, second, kWidth, kHeight))}));
    flic.frames.push_back(MakeFrame({MakeChunk(13, {}), MakeChunk(16, first)}));
    return flic;
}

Flic SmallFlc() {
    const int width = kWidth + 1;
    Flic flic = MakeFlic(0xAF12, width, 40);
    flic.prefix = Bytes(16, 0);
    std::vector<std::uint8_t> first(width * kHeight, 3), second(width * kHeight, 3);
    for (std::size_t i = 0; i < second.size(); i += 7) second[i] = 9;
    flic.frames.push_back(MakeFrame({MakeChunk(4, EncodeColor256(Colors(255))),
                                     MakeChunk(15, EncodeByteRun(first, width, kHeight)),
                                     MakeChunk(18, Bytes(10, 1))}));
    flic.frames.push_back(MakeFrame({MakeChunk(7, EncodeDeltaFLC(first, second, width, kHeight)),
                                     MakeChunk(99, Bytes(4, 0))}));
    flic.frames.push_back(MakeFrame({MakeChunk(7, EncodeDeltaFLC(second, first, width, kHeight))}, Bytes(3, 0)));
    return flic;
}

void Put(const fs::path& dir, const std::string& harness, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir / harness);
    WriteFile((dir / harness / name).string(), bytes);
}

// The harnesses that take whole files.
const char* const kFileHarnesses[] = {"reader", "flic_reader", "file", "qt_handler"};

// A small moving animation in the kind's own palette, picture and delta chunks.
void PutAnimation(const fs::path& dir, const std::string& name, zoetrel::TFlicKind kind) {
    const fs::path first = dir / kFileHarnesses[0] / name;
    fs::create_directories(first.parent_path());
    zoetrel::testing::WriteMovingAnimation(first.string(), 24, 10, 6, kind);
    for (const char* harness : kFileHarnesses) {
        if (dir / harness / name == first) continue;
        fs::create_directories(dir / harness);
        fs::copy_file(first, dir / harness / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <dir>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const Bytes files[] = {Write(SmallFli()), Write(SmallFlc())};
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (const char* harness : kFileHarnesses) Put(dir, harness, "flic" + std::to_string(i), files[i]);
    try {
        PutAnimation(dir, "animation_flc", zoetrel::TFlicKind::FLC);
        PutAnimation(dir, "animation_fli", zoetrel::TFlicKind::FLI);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }

    const auto first = Picture(1), second = Picture(2);
    Put(dir, "byte_run", "picture", WithGeometry(EncodeByteRun(first, kWidth, kHeight)));
    Put(dir, "delta_fli", "delta", WithGeometry(EncodeDeltaFLI(first, second, kWidth, kHeight)));
    Put(dir, "delta_flc", "delta", WithGeometry(EncodeDeltaFLC(first, second, kWidth, kHeight)));
    Put(dir, "copy", "picture", WithGeometry(first));
    Put(dir, "black", "empty", WithGeometry({}));
    Bytes color256{0}, color64{1};
    for (std::uint8_t b : EncodeColor256(Colors(255))) color256.push_back(b);
    for (std::uint8_t b : EncodeColor64(Colors(64))) color64.push_back(b);
    Put(dir, "palette", "color256", color256);
    Put(dir, "palette", "color64", color64);
    // The encoder harness: 320 x 8, 3 frames, FLC with a ring, then drawing bytes.
    Bytes encoder = {0x01, 0x3F, 7, 2, 0};
    for (int i = 0; i < 400; ++i) encoder.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    Put(dir, "encoder", "animation", encoder);
    return 0;
}
