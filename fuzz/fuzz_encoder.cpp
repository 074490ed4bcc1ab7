// Pictures and palettes derived from the input, written by TFlicWriter, must
// come back exactly from the reader and the decoders, ring frame included;
// colour pictures (15, 16 or 24 bits) through TFlicReader.
// Input: width, height, frame count and format bytes (kind, ring, compact,
// pixels in bits 3 and 4), then the bytes the pictures are drawn from (runs
// for the first, edits for the others).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "FuzzSupport.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace {

using zoetrel::TRGB;
using zoetrel::detail::Internals;
using Picture = std::vector<std::uint8_t>;
using Palette = std::array<TRGB, 256>;

// The input's bytes, then zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Left() const { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

struct Frame {
    Picture picture;
    Palette palette;
};

// Each run takes a length byte (1 to 64 pixel bytes) and a value byte. An even value is repeated;
// an odd one only marks that the run's bytes come straight from the input: 9, 4 gives ten 4s,
// while 9, 5 copies the next ten input bytes. Once the input is used up, runs are single zeros, so
// the loop still ends.
Picture FirstPicture(Bytes& in, std::size_t area) {
    Picture p(area);
    for (std::size_t at = 0; at < area;) {
        const std::size_t run = std::min<std::size_t>(area - at, in.Next() % 64 + 1);
        const std::uint8_t value = in.Next();
        const bool literal = value & 1;
        for (std::size_t i = 0; i < run; ++i) p[at + i] = literal ? in.Next() : value;
        at += run;
    }
    return p;
}

// Runs and literals at positions taken from the input, over the previous picture.
Picture Edited(Bytes& in, Picture p) {
    // Zero edits are possible, giving a picture identical to the one before it.
    for (int edits = in.Next() % 8; edits > 0; --edits) {
        // Two bytes reach every position, since the largest picture is 700 * 24 * 3 = 50400 bytes.
        // The size is never 0, as width and height start at 1.
        const std::size_t start = ((in.Next() << 8) | in.Next()) % p.size();
        const std::size_t run = std::min<std::size_t>(p.size() - start, in.Next() % 200 + 1);
        const std::uint8_t value = in.Next();
        const bool literal = value & 1;
        for (std::size_t i = 0; i < run; ++i) p[start + i] = literal ? in.Next() : value;
    }
    return p;
}

Palette Edited(Bytes& in, Palette palette) {
    for (int edits = in.Next() % 4; edits > 0; --edits) {
        const std::uint8_t first = in.Next(), count = in.Next() % 32;
        // The sum is an int, so it does not wrap at 256: first 250 with count 31 changes entries
        // 250 to 255. The braces fix the order in which the three bytes are read.
        for (int i = first; i < std::min(256, first + count); ++i) palette[i] = {in.Next(), in.Next(), in.Next()};
    }
    return palette;
}

// The palette playback should give: FLI levels are rounded to the nearest multiple of 4, so 5
// becomes 4 and 6 becomes 8. The cap at 63 keeps 255 at 252; without it 64 * 4 would wrap to 0.
Palette AsShown(Palette palette, bool fli) {
    if (!fli) return palette;
    auto six = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(63, (v + 2) / 4) * 4); };
    for (TRGB& c : palette) c = {six(c.red), six(c.green), six(c.blue)};
    return palette;
}

// The process id keeps fuzzers running side by side from overwriting each other's file; within a
// process every input reuses the same path.
const std::string& OutputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zoetrel-fuzz-encoder-" + std::to_string(getpid()) + ".flic")).string();
    return path;
}

void Expect(bool same, const std::string& what, std::uint64_t record) {
    if (!same) zoetrel::fuzz::Fail(what + " of record " + std::to_string(record) + " differs from what was written");
}

void CheckPlayback(const std::vector<Frame>& frames, bool fli, bool ring, int width, int height) {
    zoetrel::fuzz::ScopedPlayer player(OutputPath());
    player->Open();
    if (!Internals::Loaded(*player)) zoetrel::fuzz::Fail("the written file does not open");
    if (Internals::HasRingFrame(*player) != ring) zoetrel::fuzz::Fail("ring frame");
    Internals::SetupSurface(*player);
    // Carried over from record to record without clearing, because a delta changes only part of
    // the picture. Records must therefore be drawn in order.
    Picture buffer(static_cast<std::size_t>(width) * height);
    std::uint8_t* surfaceBuffer = Internals::FrameBuffer(*player);
    Internals::FrameBuffer(*player) = buffer.data();
    const std::size_t records = frames.size() + (ring ? 1 : 0);
    for (std::size_t i = 0; i < records; ++i) {
        Internals::DrawFrame(*player, static_cast<std::uint16_t>(i));
        // The ring frame is the record after the last picture and must bring back picture 0: with
        // three pictures, record 3 is compared with frames[0].
        const Frame& expected = frames[i == frames.size() ? 0 : i];
        Expect(buffer == expected.picture, "the picture", i);
        const Palette shown = AsShown(expected.palette, fli);
        Expect(std::memcmp(Internals::RawPalette(*player), shown.data(), sizeof shown) == 0, "the palette", i);
    }
    // The player's own buffer goes back before the teardown, which must not be handed the vector's
    // memory.
    Internals::FrameBuffer(*player) = surfaceBuffer;
    Internals::TeardownSurface(*player);
}

// Colour files: each picture as written, then the ring frame's picture 0.
void CheckColours(const std::vector<Frame>& frames, bool ring) {
    zoetrel::TFlicReader reader(OutputPath(), zoetrel::TFlicReader::TReadMode::Memory, zoetrel::TFlicReader::TAccept::Colours);
    // With looping on, Next goes past the last picture to the ring record, which is then numbered
    // frames.size().
    reader.Loop(ring);
    const std::size_t records = frames.size() + (ring ? 1 : 0);
    for (std::size_t i = 0; i < records; ++i) {
        const zoetrel::TFlicFrame* frame = reader.Next();
        if (!frame) zoetrel::fuzz::Fail("the written file ends early");
        const Picture& expected = frames[i == frames.size() ? 0 : i].picture;
        Expect(std::equal(frame->Pixels.begin(), frame->Pixels.end(), expected.begin(), expected.end()), "the picture", i);
        Expect(frame->Record == static_cast<int>(i), "the record number", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const int width = 1 + ((in.Next() << 8) | in.Next()) % 700;
    const int height = 1 + in.Next() % 24;
    const int count = 1 + in.Next() % 6;
    const std::uint8_t flags = in.Next();
    const auto pixels = static_cast<zoetrel::TFlicPixels>(flags >> 3 & 3);
    const bool colour = pixels != zoetrel::TFlicPixels::Indexed8;
    // Colour overrides bit 0, so a colour file is always FLC. Bit 1 is inverted: flags 6 means
    // compact without a ring frame.
    const bool fli = (flags & 1) && !colour, ring = !(flags & 2), compact = flags & 4;

    std::vector<Frame> frames;
    Palette palette{};
    // Green wraps at 256: entry 100 is 100, 44, 155.
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i)};
    const std::size_t area = static_cast<std::size_t>(width) * height * zoetrel::BytesPerPixel(pixels);
    frames.push_back({FirstPicture(in, area), Edited(in, palette)});
    // Each frame edits a copy of the one before, so differences build up along the file.
    while (static_cast<int>(frames.size()) < count)
        frames.push_back({Edited(in, frames.back().picture), Edited(in, frames.back().palette)});

    {
        // The writer lives in its own block, so it is gone before the checks open the same path.
        zoetrel::TFlicWriter writer(OutputPath(), {.kind = fli ? zoetrel::TFlicKind::FLI : zoetrel::TFlicKind::FLC,
                                                   .width = width, .height = height, .speed = 10, .ringFrame = ring,
                                                   .compact = compact, .pixels = pixels});
        // Colour frames drop their palette, though its edits have already used up input bytes.
        for (const Frame& frame : frames) colour ? writer.AddColourFrame(frame.picture) : writer.AddFrame(frame.picture, frame.palette);
        writer.Finish();
    }
    colour ? CheckColours(frames, ring) : CheckPlayback(frames, fli, ring, width, height);
    return 0;
}
