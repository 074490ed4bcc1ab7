// Colour files from TFlicWriter: every depth read back by our reader and by a
// small decoder of the chunk layouts written here on its own, the chunk each
// kind of change gets, the payload layouts byte for byte, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/Encoder.h"
#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

int PixelBytes(TFlicPixels pixels) { return BytesPerPixel(pixels); }

// Random colours; RGB555 keeps its unused top bit clear.
Bytes Noise(TFlicPixels pixels, int width, int height, unsigned seed) {
    // The standard fixes the output of mt19937, so one seed gives the same bytes on every run and
    // platform. Each draw contributes its low 8 bits.
    std::mt19937 random(seed);
    Bytes p(static_cast<std::size_t>(width * height * PixelBytes(pixels)));
    for (auto& v : p) v = static_cast<std::uint8_t>(random());
    // Pixels are stored low byte first, so the odd offsets hold the high halves. Masking with 0x7F
    // clears bit 15: 0xC3 becomes 0x43.
    if (pixels == TFlicPixels::RGB555)
        for (std::size_t i = 1; i < p.size(); i += 2) p[i] &= 0x7F;
    return p;
}

// One colour throughout makes each row a single run, which suits run-length coding best. The
// 16-bit colour 0x1234 has bit 15 clear, so it is valid for RGB555 too.
Bytes Flat(TFlicPixels pixels, int width, int height) {
    Bytes p;
    const Bytes colour = pixels == TFlicPixels::BGR24 ? Bytes{0x10, 0x80, 0xF0} : Bytes{0x34, 0x12};
    for (int i = 0; i < width * height; ++i) p.insert(p.end(), colour.begin(), colour.end());
    return p;
}

// Takes the picture by value, so the caller keeps the original to compare with. XOR with a nonzero
// constant changes the byte whatever it held, and 0x15 leaves bit 7 alone, so an RGB555 pixel
// keeps its top bit clear.
Bytes WithOneChange(Bytes p, std::size_t at) {
    p[at] ^= 0x15;
    return p;
}

// Finish must run before the bytes are taken, because the file is complete only then. Unless the
// options say otherwise, the result ends with a ring frame.
Bytes Write(const TFlicWriterOptions& options, const std::vector<Bytes>& frames) {
    TMemorySink sink;
    TFlicWriter writer(sink, options);
    for (const Bytes& frame : frames) writer.AddColourFrame(frame);
    writer.Finish();
    return sink.Bytes();
}

// ---- a decoder of the layouts, apart from the codec's ----------------------

struct Cursor {
    // A reference, so the file must outlive the cursor. Copies of a cursor share the bytes but
    // have positions of their own. Reads go through at(), so a payload that ends early throws and
    // fails the test instead of reading past the end.
    const Bytes& bytes;
    std::size_t at;
    int U8() { return bytes.at(at++); }
    int S8() { return static_cast<std::int8_t>(bytes.at(at++)); }
    int U16() { return U8() | U8() << 8; }
    std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | static_cast<std::uint32_t>(U16()) << 16; }
    void Pixels(Bytes& picture, std::size_t to, int count, int size) {
        for (int i = 0; i < count * size; ++i) picture.at(to + static_cast<std::size_t>(i)) = bytes.at(at++);
    }
    // Reads the same pixel count times and steps past it once: with count 3 and size 2 it writes 6
    // bytes but consumes 2. As in Pixels, the target is a byte offset while the count is in
    // pixels.
    void Repeat(Bytes& picture, std::size_t to, int count, int size) {
        for (int n = 0; n < count; ++n)
            for (int b = 0; b < size; ++b) picture.at(to + static_cast<std::size_t>(n * size + b)) = bytes.at(at + static_cast<std::size_t>(b));
        at += static_cast<std::size_t>(size);
    }
};

struct LayoutDecoded {
    int magic = 0, depth = 0;
    std::vector<Bytes> pictures;  // after each record, the ring frame's included
    // One list of chunk types per record, in file order and parallel to pictures.
    std::vector<std::vector<int>> types;
};

// The cursor is a copy, so decoding does not move the caller's position. The picture is changed in
// place and carries over between chunks and records, which the delta chunk depends on: pixels it
// skips keep what was there before.
void ApplyChunk(Cursor in, int type, Bytes& picture, int width, int height, int size) {
    const std::size_t row = static_cast<std::size_t>(width * size);
    if (type == DTA_COPY) {
        in.Pixels(picture, 0, width * height, size);
    } else if (type == BLACK) {
        std::fill(picture.begin(), picture.end(), 0);
    } else if (type == DTA_BRUN) {
        for (int y = 0; y < height; ++y) {
            in.U8();  // packet count, not needed
            for (int x = 0; x < width;) {
                const int count = in.S8();
                const std::size_t to = y * row + static_cast<std::size_t>(x * size);
                // Here a positive count repeats one pixel and a negative one copies literals: 0xFE
                // is -2, so two literal pixels follow. DTA_LC below uses the opposite signs.
                count > 0 ? in.Repeat(picture, to, count, size) : in.Pixels(picture, to, -count, size);
                x += std::abs(count);
            }
        }
    } else if (type == DTA_LC) {
        int y = 0;
        // The line count covers just the lines that carry packets. A skip word is not one of them,
        // so its branch continues without touching the counter.
        for (int lines = in.U16(); lines > 0;) {
            const int word = static_cast<std::int16_t>(in.U16());
            if (word < 0) {
                // The word is negative, so subtracting it moves down: 0xFFFF is -1 and skips one
                // line.
                y -= word;
                continue;
            }
            int x = 0;
            for (int p = 0; p < word; ++p) {
                // The skip is counted in pixels from the end of the previous packet, not from the
                // start of the line.
                x += in.U8();
                const int count = in.S8();
                const std::size_t to = y * row + static_cast<std::size_t>(x * size);
                count > 0 ? in.Pixels(picture, to, count, size) : in.Repeat(picture, to, -count, size);
                x += std::abs(count);
            }
            ++y;
            --lines;
        }
    } else {
        ADD_FAILURE() << "chunk type " << type << " in a colour file";
    }
}

LayoutDecoded DecodeLayout(const Bytes& file) {
    // Starts behind the four bytes of file size, so the reads that follow give magic, frame count,
    // width, height and depth in that order.
    Cursor header{file, 4};
    LayoutDecoded decoded;
    decoded.magic = header.U16();
    const int frames = header.U16(), width = header.U16(), height = header.U16();
    decoded.depth = header.U16();
    // Depths 15 and 16 both take two bytes a pixel.
    const int size = decoded.depth == 24 ? 3 : 2;
    Bytes picture(static_cast<std::size_t>(width * height * size), 0);
    std::size_t record = FlicHeaderSize;
    // The header's frame count leaves out the ring frame, so one record more is allowed for. The
    // size check ends the loop when the file has no ring frame.
    for (int r = 0; r < frames + 1 && record < file.size(); ++r) {
        Cursor in{file, record};
        const std::uint32_t recordSize = in.U32();
        EXPECT_EQ(in.U16(), 0xF1FA);
        const int chunks = in.U16();
        // Skips the rest of the 16-byte record header: 4 bytes of size, 2 of type and 2 of chunk
        // count have been read.
        in.at += 8;
        decoded.types.emplace_back();
        for (int c = 0; c < chunks; ++c) {
            const std::size_t start = in.at;
            const std::uint32_t chunkSize = in.U32();
            const int type = in.U16();
            EXPECT_EQ(chunkSize % 2, 0u) << "an odd chunk size in record " << r;
            decoded.types.back().push_back(type);
            ApplyChunk(Cursor{file, in.at}, type, picture, width, height, size);
            // Moves on by the chunk's stated size, not by what ApplyChunk consumed, so a padding
            // byte at the end of a chunk is stepped over.
            in.at = start + chunkSize;
        }
        decoded.pictures.push_back(picture);
        record += recordSize;
    }
    return decoded;
}

// ---- every depth, every chunk ---------------------------------------------

struct DepthCase {
    const char* name;
    TFlicPixels pixels;
    int width;
    int magic, depth;
    int wholePicture;  // the chunk a picture of noise gets: DTA_COPY where rows are whole 4-byte words
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class ColourWriter : public ::testing::TestWithParam<DepthCase> {};

// Noise, a small change, no change, black, one colour; then the ring frame.
TEST_P(ColourWriter, EveryFrameReadsBackAsWrittenInItsCheapestChunk) {
    const DepthCase& c = GetParam();
    constexpr int kHeight = 9;
    const Bytes noise = Noise(c.pixels, c.width, kHeight, 1);
    const Bytes changed = WithOneChange(noise, noise.size() / 2);
    // Each frame is chosen so that a different kind of change follows from the one before it. The
    // types expected further down list the answer to each in the same order.
    const std::vector<Bytes> frames{noise, changed, changed, Bytes(noise.size(), 0), Flat(c.pixels, c.width, kHeight)};
    const Bytes file = Write({.width = c.width, .height = kHeight, .pixels = c.pixels}, frames);

    TMemorySource source(file);
    TFlicReader reader(source, TFlicReader::TReadMode::Memory, TFlicReader::TAccept::Colours);
    EXPECT_EQ(reader.Pixels(), c.pixels);
    EXPECT_EQ(reader.Depth(), c.depth);
    for (const Bytes& expected : frames) {
        const TFlicFrame* frame = reader.Next();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Format, c.pixels);
        EXPECT_EQ(Bytes(frame->Pixels.begin(), frame->Pixels.end()), expected) << "frame " << frame->Index;
    }
    EXPECT_TRUE(reader.HasRingFrame());

    const LayoutDecoded decoded = DecodeLayout(file);
    EXPECT_EQ(decoded.magic, c.magic);
    EXPECT_EQ(decoded.depth, c.depth);
    std::vector<Bytes> shown = frames;
    // The layout decoder also sees the ring record, which turns the flat last picture back into
    // the first, so the noise is expected once more at the end.
    shown.push_back(noise);
    EXPECT_EQ(decoded.pictures, shown);
    // Noise has no runs to save on and gets the whole-picture chunk, both at the start and in the
    // ring frame. One changed byte gets a delta, and so does the unchanged frame, which is not
    // left empty here. Zeros become BLACK, and one flat colour is cheapest as runs.
    const std::vector<std::vector<int>> types{{c.wholePicture}, {DTA_LC}, {DTA_LC}, {BLACK}, {DTA_BRUN}, {c.wholePicture}};
    EXPECT_EQ(decoded.types, types);
}

// The widths decide between the two whole-picture chunks: 8 pixels of 2 bytes make a 16-byte row,
// a multiple of 4, while 7 make 14 bytes; in BGR24, 4 pixels make 12 bytes and 5 make 15. Tests
// are named by index because the case names contain spaces and commas, which GoogleTest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Depths, ColourWriter,
    ::testing::Values(DepthCase{"RGB555, 8 wide", TFlicPixels::RGB555, 8, FLC_MAGIC, 15, DTA_COPY},
                      DepthCase{"RGB555, 7 wide", TFlicPixels::RGB555, 7, FLC_MAGIC, 15, DTA_BRUN},
                      DepthCase{"RGB565, 6 wide", TFlicPixels::RGB565, 6, FLX_MAGIC, 16, DTA_COPY},
                      DepthCase{"RGB565, 3 wide", TFlicPixels::RGB565, 3, FLX_MAGIC, 16, DTA_BRUN},
                      DepthCase{"BGR24, 4 wide", TFlicPixels::BGR24, 4, FLC_MAGIC, 24, DTA_COPY},
                      DepthCase{"BGR24, 5 wide", TFlicPixels::BGR24, 5, FLC_MAGIC, 24, DTA_BRUN}),
    [](const auto& info) { return std::to_string(info.index); });

// Only our reader has to follow: no chunk where nothing changed, DTA_COPY at
// any width, chunks unpadded.
TEST(CompactColourWriter, DropsWhatOnlyOtherReadersNeed) {
    const Bytes noise = Noise(TFlicPixels::BGR24, 5, 4, 2);
    const Bytes file = Write({.width = 5, .height = 4, .ringFrame = false, .compact = true, .pixels = TFlicPixels::BGR24},
                             {noise, noise});
    TMemorySource source(file);
    TFlicReader reader(source, TFlicReader::TReadMode::Memory, TFlicReader::TAccept::Colours);
    const TFlicReader::TOutline outline = reader.Outline();
    ASSERT_EQ(outline.Records.size(), 2u);
    ASSERT_EQ(outline.Records[0].Chunks.size(), 1u);
    EXPECT_EQ(outline.Records[0].Chunks[0].Type, DTA_COPY);
    // The second record still counts as a frame although it holds no chunk. Reading it must give
    // the first picture again, which the loop below checks.
    EXPECT_TRUE(outline.Records[1].Chunks.empty());
    for (int i = 0; i < 2; ++i) {
        const TFlicFrame* frame = reader.Next();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Bytes(frame->Pixels.begin(), frame->Pixels.end()), noise);
    }
}

// At 50 ms a frame, a delay of 150 ms makes 3 frames, and the picture without a delay makes 1, so
// 4 are counted. The count leaves out the ring frame.
TEST(ColourWriterDelays, RepeatAPictureForAsManyFramesAsItsDelayLasts) {
    TMemorySink sink;
    TFlicWriter writer(sink, {.width = 2, .height = 2, .speed = 50, .pixels = TFlicPixels::RGB565});
    writer.AddColourFrame(Bytes(8, 1), 150);
    writer.AddColourFrame(Bytes(8, 2));
    writer.Finish();
    EXPECT_EQ(writer.FramesWritten(), 4);
}

// ---- the payloads, byte for byte -------------------------------------------

TEST(ColourPayloads, CountPixelsNotBytes) {
    // Pixels A A A B C of 2 bytes: a run of 3 (positive), then 2 literals (negative).
    const Bytes line{1, 2, 1, 2, 1, 2, 3, 4, 5, 6};
    // The leading 2 is the line's packet count. Then 3 repeats the pixel (1, 2), and 0xFE, which
    // is -2, announces the two pixels (3, 4) and (5, 6).
    EXPECT_EQ(encode::ColourByteRun(line.data(), 5, 1, 2), (Bytes{2, 3, 1, 2, 0xFE, 3, 4, 5, 6}));
    // Three-byte pixels: one packet of 2 repeated.
    const Bytes pair{7, 8, 9, 7, 8, 9};
    EXPECT_EQ(encode::ColourByteRun(pair.data(), 2, 1, 3), (Bytes{1, 2, 7, 8, 9}));
    // Line 1 of 2 changes pixels 1 and 2: a line skip word, one packet
    // skipping 1 pixel, 2 literal pixels (positive).
    const Bytes before(2 * 4 * 2, 0);
    Bytes after = before;
    after[8 + 2] = 1, after[8 + 4] = 2;
    EXPECT_EQ(encode::ColourDelta(before.data(), after.data(), 4, 2, 2), (Bytes{1, 0, 0xFF, 0xFF, 1, 0, 1, 2, 1, 0, 2, 0}));
    // Four equal changed pixels: one repeated pixel (negative count).
    Bytes same = before;
    for (int x = 0; x < 4; ++x) same[static_cast<std::size_t>(2 * x)] = 9;
    // One line with one packet: skip 0, then 0xFC, which is -4, and the pixel (9, 0). The
    // unchanged second line costs nothing, not even a skip word.
    EXPECT_EQ(encode::ColourDelta(before.data(), same.data(), 4, 2, 2), (Bytes{1, 0, 1, 0, 0, 0xFC, 9, 0}));
}

// A line of 300 runs of 4 pixels would be 300 packets; its count byte holds 255.
TEST(ColourPayloads, ByteRunLinesKeepTo255Packets) {
    constexpr int kWidth = 1200;
    Bytes line;
    // The cast wraps after 1024 pixels, from 255 back to 0, but neighbouring runs still differ, so
    // the line keeps its 300 separate runs.
    for (int x = 0; x < kWidth; ++x) line.insert(line.end(), {static_cast<std::uint8_t>(x / 4), 0x01});
    const Bytes payload = encode::ColourByteRun(line.data(), kWidth, 1, 2);
    int packets = 0;
    for (std::size_t at = 1; at < payload.size(); ++packets) {
        const auto count = static_cast<std::int8_t>(payload[at]);
        // A run takes the count byte and one pixel of 2 bytes; literals take the count byte and 2
        // bytes for each pixel.
        at += 1 + 2 * static_cast<std::size_t>(count > 0 ? 1 : -count);
    }
    EXPECT_EQ(payload[0], packets);
    EXPECT_LE(packets, 255);
    Bytes decoded(line.size(), 0);
    ApplyChunk(Cursor{payload, 0}, DTA_BRUN, decoded, kWidth, 1, 2);
    EXPECT_EQ(decoded, line);
}

// ---- refusals ----------------------------------------------------------------

void ExpectRefused(const std::function<void()>& step, const std::string& words) {
    try {
        step();
        // Reached when the step returns normally. An exception of another type is not caught here,
        // so it leaves the helper and fails the test as well.
        ADD_FAILURE() << "not refused; expected: " << words;
    } catch (const EFlicWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
}

TEST(ColourWriterRefusals, NameWhatIsWrong) {
    const std::array<TRGB, 256> palette{};
    TMemorySink sink;
    ExpectRefused([&] { TFlicWriter writer(sink, {.kind = TFlicKind::FLI, .pixels = TFlicPixels::RGB555}); }, "FLI");
    ExpectRefused(
        [&] {
            TFlicWriter writer(sink, {.width = 2, .height = 2, .pixels = TFlicPixels::RGB565});
            writer.AddFrame(Bytes(4, 0), palette);
        },
        "AddColourFrame");
    ExpectRefused(
        [&] {
            TFlicWriter writer(sink, {.width = 2, .height = 2});
            writer.AddColourFrame(Bytes(4, 0));
        },
        "AddFrame");
    ExpectRefused(
        [&] {
            // A 2 x 2 picture of 3-byte pixels needs 12 bytes; the 8 passed here would fit a
            // 16-bit depth.
            TFlicWriter writer(sink, {.width = 2, .height = 2, .pixels = TFlicPixels::BGR24});
            writer.AddColourFrame(Bytes(8, 0));
        },
        "not the 12");
}

}  // namespace
}  // namespace zoetrel::testing
