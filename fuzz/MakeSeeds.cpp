// Writes seed inputs: make_seeds <dir> fills <dir>/<harness>/. Byte-exact
// files with quirks come from the fixture writer, whole animations from
// TFlicWriter.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "png/RgbPng.h"
#include "tests/support/Animation.h"
#include "writer/FlicWriter.h"

namespace {

using namespace zoetrel::writer;
namespace fs = std::filesystem;

// The decoder seeds store each size less one in a single byte, and the harness takes the height
// modulo 64, so width may not pass 256 nor height 64.
constexpr int kWidth = 16, kHeight = 8;

// Seed 1 starts 0, 1, 2, 4, 5, 1 and seed 2 starts 0, 2, 4, 7, 9, 1: the pixels at multiples of
// five agree, so a delta between the two has pixels to skip as well as pixels to change.
std::vector<std::uint8_t> Picture(int seed) {
    std::vector<std::uint8_t> picture(kWidth * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>((i / 3 + seed * (i % 5)) & 0xFF);
    return picture;
}

// The limit is one above the largest component: 64 suits the 64-level palette chunk, 255 is used
// for the 256-level one. With 64, entry 30 becomes 30, 26, 18.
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
    // The harness adds one to both bytes: 15 and 7 stand for 16 by 8.
    Bytes out{kWidth - 1, kHeight - 1};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Three frames: a palette with the run-coded first picture, a line delta to the second, then a
// black chunk followed by an uncompressed copy of the first. The delta only makes sense on top of
// the picture it was encoded from, so the frame order matters.
Flic SmallFli() {
    Flic flic = MakeFlic(0xAF11, kWidth, 5);
    const auto first = Picture(1), second = Picture(2);
    flic.frames.push_back(MakeFrame({MakeChunk(11, EncodeColor64(Colors(64))),
                                     MakeChunk(15, EncodeByteRun(first, kWidth, kHeight))}));
    flic.frames.push_back(MakeFrame({MakeChunk(12, EncodeDeltaFLI(first, second, kWidth, kHeight))}));
    flic.frames.push_back(MakeFrame({MakeChunk(13, {}), MakeChunk(16, first)}));
    return flic;
}

// The odd width of 17 matters because FLC deltas work on pixel pairs, which leaves the last pixel
// of a line to be coded on its own. The prefix, the chunks of type 18 and 99 and the three padding
// bytes hold no part of the pictures.
Flic SmallFlc() {
    const int width = kWidth + 1;
    Flic flic = MakeFlic(0xAF12, width, 40);
    flic.prefix = Bytes(16, 0);
    std::vector<std::uint8_t> first(width * kHeight, 3), second(width * kHeight, 3);
    // Indexes 0, 7, 14 and so on up to 133 of the 136 pixels turn from 3 to 9, so changes are
    // sparse and their columns shift from one line to the next.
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
const char* const kFileHarnesses[] = {"reader", "flic_reader", "file", "qt_handler", "pixbuf_increment"};

// A small moving animation in the kind's own palette, picture and delta chunks.
void PutAnimation(const fs::path& dir, const std::string& name, zoetrel::TFlicKind kind) {
    const fs::path first = dir / kFileHarnesses[0] / name;
    fs::create_directories(first.parent_path());
    zoetrel::testing::WriteMovingAnimation(first.string(), 24, 10, 6, kind);
    for (const char* harness : kFileHarnesses) {
        // Copying a file onto itself is an error, so the directory already written is passed over.
        if (dir / harness / name == first) continue;
        fs::create_directories(dir / harness);
        fs::copy_file(first, dir / harness / name, fs::copy_options::overwrite_existing);
    }
}

// ---- zoetrel make's inputs: a settings byte, then a PNG or GIF file ----------

Bytes WithSettings(std::uint8_t settings, const Bytes& file) {
    // MakeSettings reads this byte: bit 0 asks for a palette per frame, bit 1 turns dithering off,
    // and the whole value goes into the background.
    Bytes out{settings};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutPngSeeds(const fs::path& dir) {
    // The scratch file sits in dir itself, which exists by now because main has already put other
    // seeds below it.
    const fs::path scratch = dir / "scratch.png";
    const std::vector<std::uint8_t> indices = {0, 1, 2, 1, 0, 2, 2, 2, 1, 0, 0, 1};
    // These 24 bytes serve two shapes: six pixels of four bytes for 3 by 2, or eight of three for
    // 4 by 2.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255, 200, 100, 50, 255, 1, 2, 3, 64};
    struct Seed {
        const char* name;
        std::uint8_t settings;
        bool (*write)(const std::string&, const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&);
    };
    const Seed seeds[] = {
        {"indexed", 0, [](const std::string& path, const auto& i, const auto&) {
             return zoetrel::png::WriteIndexedPng(path, i.data(), 4, 3, {{0, 0, 0}, {9, 99, 199}, {250, 0, 7}}, {255, 128});
         }},
        {"rgba", 1, [](const std::string& path, const auto&, const auto& c) { return zoetrel::png::WriteRgbaPng(path, c.data(), 3, 2); }},
        {"rgb", 2, [](const std::string& path, const auto&, const auto& c) { return zoetrel::png::WriteRgbPng(path, c.data(), 4, 2); }},
    };
    for (const Seed& seed : seeds) {
        if (!seed.write(scratch.string(), indices, rgba)) throw std::runtime_error("cannot write a PNG seed");
        Put(dir, "make_png", seed.name, WithSettings(seed.settings, FileBytes(scratch)));
    }
    fs::remove(scratch);
}

// A picture's data in 'uncompressed' LZW: a clear code before the table
// would widen the codes.
Bytes Lzw(const std::vector<std::uint8_t>& pixels, int codeSize) {
    // After a clear code the decoder adds one table entry for each pixel but the first. With
    // codeSize 2, codes are 3 bits wide, clear is 4 and the end code is 5; a run of 2 adds only
    // entry 6, so the width never grows. codeSize must be at least 2, or run is zero and i % run
    // divides by it; pixels must lie below clear.
    const int clear = 1 << codeSize, width = codeSize + 1, run = (1 << codeSize) - 2;
    std::vector<int> codes;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % run == 0) codes.push_back(clear);
        codes.push_back(pixels[i]);
    }
    codes.push_back(clear + 1);
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        // Codes are packed from the lowest bit up. Codes 4, 0, 1 at 3 bits make 68 with 9 bits
        // held; byte 68 goes out and one bit waits for the next code.
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
    }
    if (count) packed.push_back(static_cast<std::uint8_t>(bits));
    Bytes data{static_cast<std::uint8_t>(codeSize)};
    // GIF picture data goes in sub-blocks of at most 255 bytes, each led by its length; the zero
    // after the loop ends the chain.
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t length = std::min<std::size_t>(255, packed.size() - i);
        data.push_back(static_cast<std::uint8_t>(length));
        data.insert(data.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + length));
    }
    data.push_back(0);
    return data;
}

// Sizes, offsets and delay must fit in one byte, as GifSeed writes zero for the high half. A
// negative transparent means no transparent colour.
struct GifSeedPicture {
    int left, top, width, height, disposal, delay, transparent;
    bool interlaced, localPalette;
};

Bytes GifSeed(int width, int height, const std::vector<GifSeedPicture>& pictures) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height), 0, 0x81, 0, 0};
    const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    gif.insert(gif.end(), colours.begin(), colours.end());
    for (const GifSeedPicture& p : pictures) {
        // Disposal sits above the transparency bit: disposal 2 with a transparent index gives 9.
        gif.insert(gif.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(p.disposal << 2 | (p.transparent >= 0)),
                               static_cast<std::uint8_t>(p.delay), 0, static_cast<std::uint8_t>(std::max(p.transparent, 0)), 0});
        gif.insert(gif.end(), {0x2C, static_cast<std::uint8_t>(p.left), 0, static_cast<std::uint8_t>(p.top), 0,
                               static_cast<std::uint8_t>(p.width), 0, static_cast<std::uint8_t>(p.height), 0,
                               static_cast<std::uint8_t>((p.interlaced ? 0x40 : 0) | (p.localPalette ? 0x81 : 0))});
        if (p.localPalette) gif.insert(gif.end(), {9, 99, 199, 250, 250, 250, 1, 2, 3, 40, 40, 40});
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(p.width * p.height));
        // Values cycle 0, 1, 2, 3, so they stay inside the four-colour tables and below the clear
        // code 4.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 5 % 4);
        const Bytes data = Lzw(pixels, 2);
        gif.insert(gif.end(), data.begin(), data.end());
    }
    gif.push_back(0x3B);
    return gif;
}

void PutGifSeeds(const fs::path& dir) {
    // The pictures after the first cover only part of the screen, so disposals 1, 2 and 3 each
    // meet pixels left by another picture or cleared.
    Put(dir, "make_gif", "indexed", WithSettings(0x80, GifSeed(6, 4, {{0, 0, 6, 4, 1, 10, -1, false, false},
                                                                       {1, 1, 3, 2, 2, 20, 3, false, false},
                                                                       {0, 0, 2, 4, 3, 10, -1, true, false}})));
    Put(dir, "make_gif", "local", WithSettings(0x01, GifSeed(5, 3, {{0, 0, 5, 3, 0, 5, -1, false, false},
                                                                     {2, 0, 3, 3, 2, 5, 0, false, true}})));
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
    // Colour pictures: 16-bit pixels (the third byte), then lines of a literal pair and a run.
    Bytes colourRuns{kWidth - 1, kHeight - 1, 0}, colourDelta{kWidth - 1, kHeight - 1, 0, 2, 0, 1, 0, 3, 2, 1, 2, 3, 4, 0, 0xFE, 5, 6};
    // Two literal pixels, marked by 0xFE (minus two), and a run of 14 fill the 16-pixel line.
    for (int y = 0; y < kHeight; ++y)
        for (std::uint8_t b : Bytes{0, 0xFE, 1, 2, 3, 4, static_cast<std::uint8_t>(kWidth - 2), 5, 6}) colourRuns.push_back(b);
    Put(dir, "dta_brun", "runs", colourRuns);
    Put(dir, "dta_lc", "delta", colourDelta);
    Bytes colourCopy{kWidth - 1, kHeight - 1, 1};
    // The third byte, 1, selects three bytes a pixel, so each index is repeated: 128 pixels, 384
    // bytes.
    for (std::uint8_t b : first) colourCopy.insert(colourCopy.end(), {b, b, b});
    Put(dir, "dta_copy", "picture", colourCopy);
    Bytes color256{0}, color64{1};
    for (std::uint8_t b : EncodeColor256(Colors(255))) color256.push_back(b);
    for (std::uint8_t b : EncodeColor64(Colors(64))) color64.push_back(b);
    Put(dir, "palette", "color256", color256);
    Put(dir, "palette", "color64", color64);
    // The encoder harness: 320 x 8, 3 frames, FLC with a ring, then drawing bytes.
    Bytes encoder = {0x01, 0x3F, 7, 2, 0};
    // 251 is prime, so the bytes go 0, 37, 74 and on through 251 different values before
    // repeating.
    for (int i = 0; i < 400; ++i) encoder.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    Put(dir, "encoder", "animation", encoder);
    // The same drawing as 16-bit colours (format bits 3 and 4: 2), then 24-bit (3).
    encoder[4] = 2 << 3;
    Put(dir, "encoder", "colour16", encoder);
    // Only byte 4 changes, and only after the previous file is written, so the three encoder seeds
    // share size, frame count and drawing bytes.
    encoder[4] = 3 << 3;
    Put(dir, "encoder", "colour24", encoder);
    try {
        PutPngSeeds(dir);
        PutGifSeeds(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
