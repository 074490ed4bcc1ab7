// The chunk decoders on hand-made payloads. Every case decodes into a frame
// buffer that sits inside a guard-filled block, so any write outside the
// picture shows up as a changed guard byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/Decoders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zoetrel::decode::PictureDecoder;

// Runs the decoders on small byte strings and compares the resulting picture, and in most tests
// the returned flag, with what is expected. Pixels start at a background value that is neither
// zero nor the guard value, so an untouched pixel, a cleared one and a changed guard can be told
// apart. One table of payloads feeds three checks: plain decoding, the rows the delta decoders
// report, and decoding of the shorter prefixes. BYTE_RUN is also compared with a simple reader on
// generated packets, whole and cut. Copying, clearing, word fills and palette chunks follow with
// tests of their own.
constexpr std::uint8_t kGuard = 0xEE;
constexpr std::uint8_t kBackground = 0x11;
constexpr std::size_t kGuardSize = 64;

// Parentheses pick the vector constructor that takes a count and a value; braces would be read as
// a list of two bytes.
Bytes Repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }
Bytes Ramp(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The first byte of the result is `even`, so a word stored low byte first is given as low, high.
Bytes Alternate(std::size_t n, std::uint8_t even, std::uint8_t odd) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i % 2 ? odd : even;
    return out;
}

// A frame buffer of width * height background pixels between two guards.
class GuardedFrame {
public:
    GuardedFrame(int width, int height)
        : size_(static_cast<std::size_t>(width) * height), block_(kGuardSize, kGuard) {
        // resize fills only the elements it adds, so the two calls append the pixels and then the
        // rear guard without touching what is already there.
        block_.resize(kGuardSize + size_, kBackground);
        block_.resize(kGuardSize + size_ + kGuardSize, kGuard);
    }
    // The pointer stays good for the life of the frame, because block_ is resized only in the
    // constructor.
    std::uint8_t* Pixels() { return block_.data() + kGuardSize; }
    Bytes Picture() const {
        return Bytes(block_.begin() + kGuardSize, block_.begin() + kGuardSize + size_);
    }
    bool GuardsIntact() const {
        // Both guards have the same length, so one index walks the front guard and the one behind
        // the picture together.
        for (std::size_t i = 0; i < kGuardSize; ++i)
            if (block_[i] != kGuard || block_[kGuardSize + size_ + i] != kGuard) return false;
        return true;
    }

private:
    std::size_t size_;
    Bytes block_;
};

// Bytes that replace the background from a linear offset, y * width + x. They may run on over a
// line's end, as the BYTE_RUN cases do to cover several lines in one edit.
struct Edit {
    std::size_t offset;
    Bytes bytes;
};

struct DecoderCase {
    std::string name;
    PictureDecoder decode;
    int width, height;
    Bytes payload;
    std::vector<Edit> changes;  // over a background picture
    // False when the payload ends before the data it announces. Pixels clipped at a line's end or
    // dropped below the picture still count as complete.
    bool complete;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

// Edits are applied in order over the background, with no range check, so each one in the table
// has to lie inside width * height.
Bytes Expected(const DecoderCase& c) {
    Bytes picture(static_cast<std::size_t>(c.width) * c.height, kBackground);
    for (const Edit& e : c.changes) std::copy(e.bytes.begin(), e.bytes.end(), picture.begin() + e.offset);
    return picture;
}

using zoetrel::decode::ByteRun;
using zoetrel::decode::DeltaFLC;
using zoetrel::decode::DeltaFLI;

const DecoderCase kCases[] = {
    // ---- DELTA_FLC ----
    {"FlcLastPixelThenEmptyLine", DeltaFLC, 5, 2,
     {0x01, 0x00, /* last pixel */ 0xAB, 0x80, /* packets */ 0x00, 0x00},
     {{4, {0xAB}}}, true},
    {"FlcSkipWordNotCountedAsLine", DeltaFLC, 4, 5,
     {0x02, 0x00, /* skip 3 lines */ 0xFD, 0xFF,
      0x01, 0x00, 0x00, 0x01, 0xAA, 0xBB,                 // line 3: copy one word
      0x01, 0x00, 0x01, 0xFF, 0xDD, 0xCC},                // line 4: one word from column 1
     {{12, {0xAA, 0xBB}}, {17, {0xDD, 0xCC}}}, true},
    {"FlcIgnoredWordNotCountedAsLine", DeltaFLC, 2, 2,
     {0x01, 0x00, 0x34, 0x42, 0x01, 0x00, 0x00, 0x01, 0x05, 0x06},
     {{0, {0x05, 0x06}}}, true},
    {"FlcCount0x80Is128Words", DeltaFLC, 256, 1,
     {0x01, 0x00, 0x01, 0x00, 0x00, 0x80, 0x01, 0x02},
     {{0, Alternate(256, 0x01, 0x02)}}, true},
    {"FlcWordRunClippedAtLineEndWithOddPixel", DeltaFLC, 5, 2,
     {0x02, 0x00, 0x01, 0x00, 0x00, 0xFD, 0x01, 0x02,    // 6 pixels on a 5-wide line
      0x01, 0x00, 0x00, 0x01, 0x07, 0x08},
     {{0, {0x01, 0x02, 0x01, 0x02, 0x01}}, {5, {0x07, 0x08}}}, true},
    {"FlcPacketsPastLineEndDroppedNextLineKept", DeltaFLC, 4, 2,
     {0x02, 0x00, 0x02, 0x00,
      0xC8, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // skip 200, 5 words
      0x00, 0x01, 0x09, 0x09,                             // goes on from past the end: dropped
      0x01, 0x00, 0x02, 0x01, 0x0A, 0x0B},
     {{6, {0x0A, 0x0B}}}, true},
    {"FlcLinePastHeightWritesNothing", DeltaFLC, 4, 2,
     {0x02, 0x00, 0x00, 0xC0,                             // skip 16384 lines
      0xAB, 0x80, 0x01, 0x00, 0x00, 0xFE, 0x01, 0x02,     // last pixel and a word run there
      0x00, 0x00},
     {}, true},
    {"FlcTruncatedPacketKeepsEarlierLines", DeltaFLC, 2, 2,
     {0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x05, 0x06, 0x01, 0x00, 0x00, 0x7F, 0x01},
     {{0, {0x05, 0x06}}}, false},
    {"FlcMissingLineCount", DeltaFLC, 2, 2, {0x01}, {}, false},

    // ---- DELTA_FLI ----
    {"FliFirstLine10ChangesOnlyLine10", DeltaFLI, 3, 12,
     {0x0A, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x05, 0x06},
     {{30, {0x05, 0x06}}}, true},
    {"FliCount0x80Is128Pixels", DeltaFLI, 130, 1,
     {0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x80, 0x07},
     {{1, Repeat(128, 0x07)}}, true},
    {"FliRunPastLineEndClipped", DeltaFLI, 4, 2,
     {0x00, 0x00, 0x02, 0x00,
      0x02, 0x02, 0xFA, 0x03, 0xFF, 0x81, 0x04,          // 6 pixels from column 2, then a skip far past
      0x01, 0x01, 0x02, 0x05, 0x06},
     {{2, {0x03, 0x03}}, {5, {0x05, 0x06}}}, true},
    {"FliLinePastHeightWritesNothing", DeltaFLI, 4, 2,
     {0xFF, 0xFF, 0x02, 0x00, 0x01, 0x00, 0xFC, 0x09, 0x01, 0x00, 0x02, 0x09, 0x09},
     {}, true},
    {"FliTruncatedLiteral", DeltaFLI, 4, 2,
     {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x01, 0x02},
     {}, false},

    // ---- BYTE_RUN ----
    {"ByteRunFillAndLiteral", ByteRun, 4, 2,
     {0x02, 0x03, 0x07, 0xFF, 0x08, 0x01, 0xFC, 0x01, 0x02, 0x03, 0x04},
     {{0, {0x07, 0x07, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04}}}, true},
    {"ByteRunCount0x80Is128Literals", ByteRun, 128, 1,
     Join({{0x01, 0x80}, Ramp(128)}),
     {{0, Ramp(128)}}, true},
    {"ByteRunOvershootEndsLineAndConsumesPacket", ByteRun, 4, 3,
     {0x01, 0x64, 0x09,                                   // fill 100 on a 4-wide line
      0x01, 0xFA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,     // 6 literals
      0x01, 0x04, 0x0C},
     {{0, {0x09, 0x09, 0x09, 0x09, 0x01, 0x02, 0x03, 0x04, 0x0C, 0x0C, 0x0C, 0x0C}}}, true},
    {"ByteRunTruncatedKeepsDecodedLines", ByteRun, 2, 2,
     {0x01, 0x02, 0x05, 0x01, 0xFE, 0x01},
     {{0, {0x05, 0x05}}}, false},
};

class DecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTable, DecodesIntoThePictureOnly) {
    const DecoderCase& c = GetParam();
    GuardedFrame frame(c.width, c.height);
    // The flag and the picture are checked apart, since a truncated payload returns false and
    // still keeps the lines decoded before the cut.
    bool complete = c.decode(c.payload.data(), c.payload.size(), frame.Pixels(), c.width, c.height);
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(frame.Picture(), Expected(c));
    EXPECT_TRUE(frame.GuardsIntact());
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Payloads, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The deltas that report their rows decode the same picture, every row they
// changed lies inside the band they report, and the band is the lines named.
TEST(ChangedRows, DeltasReportTheBandOfTheLinesTheyWrote) {
    using zoetrel::decode::TChangedRows;
    // Rows from first up to but not including end; 0 to 0 stands for no row changed.
    struct Band {
        int first, end;
    };
    // Bands are matched to kCases by name. Rename a case in both tables, because a band whose name
    // matches no case is not compared.
    const std::pair<std::string, Band> exact[] = {
        {"FlcLastPixelThenEmptyLine", {0, 1}},   {"FlcSkipWordNotCountedAsLine", {3, 5}},
        {"FlcLinePastHeightWritesNothing", {0, 0}}, {"FliFirstLine10ChangesOnlyLine10", {10, 11}},
        {"FliLinePastHeightWritesNothing", {0, 0}},
    };
    int checked = 0;
    for (const DecoderCase& c : kCases) {
        // The plain decoder of the case selects its row-tracking counterpart. BYTE_RUN cases get
        // nullptr and are skipped.
        zoetrel::decode::RowTrackingDecoder tracked = c.decode == DeltaFLC   ? zoetrel::decode::DeltaFLCRows
                                                      : c.decode == DeltaFLI ? zoetrel::decode::DeltaFLIRows
                                                                             : nullptr;
        if (!tracked) continue;
        ++checked;
        GuardedFrame frame(c.width, c.height);
        TChangedRows rows;
        EXPECT_EQ(tracked(c.payload.data(), c.payload.size(), frame.Pixels(), c.width, c.height, rows), c.complete)
            << c.name;
        EXPECT_EQ(frame.Picture(), Expected(c)) << c.name;
        // The rows of an edit's first and last byte must both fall in the band. With width 4, the
        // edit of two bytes at 17 ends at 18, so both are in row 4, and End must be at least 5.
        for (const Edit& e : c.changes) {
            EXPECT_GE(static_cast<int>(e.offset / c.width), rows.First) << c.name;
            EXPECT_LT(static_cast<int>((e.offset + e.bytes.size() - 1) / c.width), rows.End) << c.name;
        }
        for (const auto& [name, band] : exact) {
            if (name != c.name) continue;
            // An empty band is compared as 0 to 0, whatever First and End hold in that state.
            EXPECT_EQ(rows.Empty() ? 0 : rows.First, band.first) << c.name;
            EXPECT_EQ(rows.Empty() ? 0 : rows.End, band.end) << c.name;
        }
    }
    // kCases has 14 delta cases; the bound makes the test fail if the choice of decoder above
    // stops matching them and the loop skips nearly everything.
    EXPECT_GT(checked, 10);
}

// Every prefix of a valid payload: a truncated chunk never reads past its
// end (ASan sees that: each prefix is copied to a block of its own size).
TEST(DecoderTruncation, EveryPrefixStaysInBounds) {
    for (const DecoderCase& c : kCases) {
        // The full length is left out, as the table test already decodes it. Only the guards are
        // checked here, not the picture or the returned flag.
        for (std::size_t n = 0; n < c.payload.size(); ++n) {
            Bytes prefix(c.payload.begin(), c.payload.begin() + n);
            GuardedFrame frame(c.width, c.height);
            // An empty vector's data() may or may not be null, so the zero-length prefix passes
            // nullptr explicitly.
            c.decode(prefix.empty() ? nullptr : prefix.data(), n, frame.Pixels(), c.width, c.height);
            EXPECT_TRUE(frame.GuardsIntact()) << c.name << " cut at " << n;
        }
    }
}

// ---- BYTE_RUN against a plain reading of the format ----

// Lines of random packets: literals and fills of every length (zero-length
// fills too), some overshooting the line's end.
Bytes RandomByteRun(int width, int height, std::uint32_t seed) {
    std::uint32_t state = seed;
    auto next = [&state] {
        // A linear congruential step that wraps at 32 bits. The low bits of such a generator
        // repeat after few steps, so the top 24 are returned. The same seed gives the same
        // payload, which makes a failure repeatable.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    Bytes payload;
    for (int y = 0; y < height; ++y) {
        payload.push_back(0);  // packet count, unused
        for (int x = 0; x < width;) {
            // Mostly short packets, as in a detailed picture; now and then a long one.
            int length = next() % 8 == 0 ? 1 + next() % 128 : next() % 6;
            if (next() % 2) {
                // A count byte of 0 is read as a fill, so a literal packet needs at least one
                // pixel.
                length = std::max(length, 1);
                payload.push_back(static_cast<std::uint8_t>(-length));
                for (int i = 0; i < length; ++i) payload.push_back(static_cast<std::uint8_t>(next()));
            } else {
                // A fill count is a positive signed byte and ends at 127; 128 would become 0x80,
                // which reads as 128 literals.
                length = std::min(length, 127);
                payload.push_back(static_cast<std::uint8_t>(length));
                payload.push_back(static_cast<std::uint8_t>(next()));
            }
            // A zero-length fill leaves x where it was and just adds a two-byte packet to the
            // line. The last packet may carry x past width; the next line starts again at 0.
            x += length;
        }
    }
    return payload;
}

// Every packet read with its own bounds check, pixel by pixel.
Bytes ReferenceByteRun(const Bytes& payload, std::size_t size, int width, int height, Bytes picture) {
    // `size` is the cut, while payload is the whole vector, so each read is checked against size
    // and not against the vector's length.
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        // Steps over the line's packet count, which plays no part: a line ends when its pixels
        // reach width.
        if (at++ >= size) return picture;
        for (int x = 0; x < width;) {
            if (at >= size) return picture;
            // Widening to int before the sign is changed lets 0x80, which is -128, give a length
            // of 128.
            const int n = static_cast<std::int8_t>(payload[at++]);
            const int length = n < 0 ? -n : n;
            // A packet whose bytes are not all there is dropped whole. With four literals
            // announced and three left before the cut, none of the three is drawn, and the fast
            // decoder has to agree.
            if (at + (n < 0 ? length : 1) > size) return picture;
            for (int i = 0; i < length; ++i) {
                if (x + i < width) picture[static_cast<std::size_t>(y) * width + x + i] = payload[n < 0 ? at + i : at];
            }
            // All bytes of the packet are consumed even if its pixels were clipped, so the next
            // packet starts in the right place.
            at += n < 0 ? length : 1;
            x += length;
        }
    }
    return picture;
}

TEST(ByteRunAgainstReference, WholeAndCutPayloadsGiveTheSamePicture) {
    struct Shape {
        int width, height;
    };
    // 5000 is wider than the lines decoded through scratch.
    for (Shape shape : {Shape{1, 3}, Shape{3, 40}, Shape{321, 24}, Shape{5000, 3}}) {
        const Bytes payload = RandomByteRun(shape.width, shape.height, 77u + shape.width);
        // Spreads about 300 to 600 cuts over a long payload. The lower limit of 1 matters for
        // short ones: a step of 0 would keep the loop below from ending.
        const std::size_t step = std::max<std::size_t>(1, payload.size() / 300);
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 0; cut < payload.size(); cut += step) cuts.push_back(cut);
        // The loop stops short of the full size, so the uncut payload is added here and decoded
        // last.
        cuts.push_back(payload.size());
        const Bytes background(static_cast<std::size_t>(shape.width) * shape.height, kBackground);
        for (std::size_t cut : cuts) {
            // Its own block, so ASan sees a read past the cut.
            Bytes prefix(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
            GuardedFrame frame(shape.width, shape.height);
            const bool complete = ByteRun(prefix.data(), cut, frame.Pixels(), shape.width, shape.height);
            ASSERT_EQ(frame.Picture(), ReferenceByteRun(payload, cut, shape.width, shape.height, background))
                << shape.width << " x " << shape.height << " cut at " << cut;
            ASSERT_TRUE(frame.GuardsIntact());
            // The generator stops right after the packet that completes the last line, so any
            // shorter cut lacks a byte that is needed.
            EXPECT_EQ(complete, cut == payload.size()) << "cut at " << cut;
        }
    }
}

TEST(CopyAndBlack, CopyTakesWidthTimesHeightBytes) {
    GuardedFrame frame(3, 2);
    Bytes payload = Ramp(8);  // two bytes more than the picture
    EXPECT_TRUE(zoetrel::decode::Copy(payload.data(), payload.size(), frame.Pixels(), 3, 2));
    EXPECT_EQ(frame.Picture(), Ramp(6));
    EXPECT_TRUE(frame.GuardsIntact());
}

// A payload of 4 bytes for 6 pixels returns false, yet the 4 bytes are copied and the last two
// pixels keep the background.
TEST(CopyAndBlack, ShortCopyKeepsWhatIsThere) {
    GuardedFrame frame(3, 2);
    Bytes payload = Ramp(4);
    EXPECT_FALSE(zoetrel::decode::Copy(payload.data(), payload.size(), frame.Pixels(), 3, 2));
    EXPECT_EQ(frame.Picture(), (Bytes{0, 1, 2, 3, kBackground, kBackground}));
    EXPECT_TRUE(frame.GuardsIntact());
}

// Black needs no payload, so a null pointer with size 0 is valid input and counts as complete.
TEST(CopyAndBlack, BlackClearsThePicture) {
    GuardedFrame frame(5, 3);
    EXPECT_TRUE(zoetrel::decode::Black(nullptr, 0, frame.Pixels(), 5, 3));
    EXPECT_EQ(frame.Picture(), Bytes(15, 0));
    EXPECT_TRUE(frame.GuardsIntact());
}

TEST(NoPicture, NullFrameBufferOrEmptySizeWritesNothing) {
    const Bytes payload = {0x01, 0x00, 0x01, 0x00, 0x00, 0x80, 0x01, 0x02};
    // A null frame buffer is reported as complete by all five decoders. For the width of 0 or -3
    // the result is left open, and only the untouched one-pixel frame and its guards count.
    for (PictureDecoder decode : {DeltaFLC, DeltaFLI, ByteRun, &zoetrel::decode::Copy, &zoetrel::decode::Black}) {
        EXPECT_TRUE(decode(payload.data(), payload.size(), nullptr, 4, 4));
        GuardedFrame frame(1, 1);
        decode(payload.data(), payload.size(), frame.Pixels(), 0, 4);
        decode(payload.data(), payload.size(), frame.Pixels(), -3, 4);
        EXPECT_EQ(frame.Picture(), Bytes{kBackground});
        EXPECT_TRUE(frame.GuardsIntact());
    }
}

TEST(FillWord, WritesLowByteFirstExactlyCountWords) {
    // Offsets 0 to 7 start the run at each position within eight bytes, and counts from 0 to 40
    // cover an empty run as well as short and longer ones.
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t count = 0; count <= 40; ++count) {
            Bytes block(offset + 2 * count + kGuardSize, kGuard);
            zoetrel::decode::FillWord(block.data() + offset, count, 0xB2A1);
            // For offset 3 and count 2 the expected block is 3 guard bytes, A1 B2 A1 B2, then 64
            // guard bytes.
            Bytes expected(offset, kGuard);
            Bytes run = Alternate(2 * count, 0xA1, 0xB2);
            expected.insert(expected.end(), run.begin(), run.end());
            expected.resize(block.size(), kGuard);
            ASSERT_EQ(block, expected) << "offset " << offset << " count " << count;
        }
    }
}

// ---- palette chunks ----

struct PaletteCase {
    std::string name;
    Bytes payload;
    // Components are multiplied by 4 and cut to 8 bits: 63 gives 252, while 64 gives 256 and so 0.
    bool sixBit;
    std::vector<std::pair<int, zoetrel::TRGB>> entries;  // expected; others stay 0
    bool complete;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::pair<int, zoetrel::TRGB>> AllEntries(zoetrel::TRGB colour) {
    std::vector<std::pair<int, zoetrel::TRGB>> out;
    for (int i = 0; i < 256; ++i) out.push_back({i, colour});
    return out;
}

// One packet with skip 0 and count byte 0, which stands for 256 colours, followed by that many
// equal triples.
Bytes FullPacket(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes out = {0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {r, g, b});
    return out;
}

// Skips count from the entry after the last one written. In SkipsAddUpOverPackets the first packet
// skips 1 and sets entry 1; the next starts at 2, skips 2 and sets entry 4. In
// TruncatedPacketLeavesItOut the second packet announces two colours, 6 bytes, but has 4, so even
// its first colour is not stored.
const PaletteCase kPaletteCases[] = {
    {"Count0SetsAll256", FullPacket(1, 2, 3), false, AllEntries({1, 2, 3}), true},
    {"Color64TimesFour", {0x01, 0x00, 0x02, 0x01, 63, 1, 0}, true, {{2, {252, 4, 0}}}, true},
    {"Color64KeepsLow8Bits", {0x01, 0x00, 0x00, 0x01, 64, 65, 255}, true, {{0, {0, 4, 252}}}, true},
    {"SkipsAddUpOverPackets", {0x02, 0x00, 0x01, 0x01, 9, 9, 9, 0x02, 0x01, 7, 7, 7}, false,
     {{1, {9, 9, 9}}, {4, {7, 7, 7}}}, true},
    {"EntriesPast255Dropped", Join({{0x02, 0x00, 0xFE, 0x03}, Repeat(9, 5), {0x00, 0x01, 6, 6, 6}}), false,
     {{254, {5, 5, 5}}, {255, {5, 5, 5}}}, true},
    {"TruncatedPacketLeavesItOut", {0x02, 0x00, 0x00, 0x01, 1, 2, 3, 0x00, 0x02, 4, 5, 6, 7}, false,
     {{0, {1, 2, 3}}}, false},
};

class PaletteTable : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteTable, DecodesNamedEntriesOnly) {
    const PaletteCase& c = GetParam();
    // The guard entries sit right behind the 256 real ones and start at zero, so a non-zero colour
    // written past entry 255 shows up in them.
    struct {
        zoetrel::TRGB entries[256];
        zoetrel::TRGB guard[8];
    } palette{};
    EXPECT_EQ(zoetrel::decode::Palette(c.payload.data(), c.payload.size(), palette.entries, c.sixBit), c.complete);
    zoetrel::TRGB expected[256]{};
    for (const auto& [index, colour] : c.entries) expected[index] = colour;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette.entries[i].red, expected[i].red) << i;
        EXPECT_EQ(palette.entries[i].green, expected[i].green) << i;
        EXPECT_EQ(palette.entries[i].blue, expected[i].blue) << i;
    }
    for (const zoetrel::TRGB& g : palette.guard) EXPECT_EQ(g.red | g.green | g.blue, 0);
}

INSTANTIATE_TEST_SUITE_P(Payloads, PaletteTable, ::testing::ValuesIn(kPaletteCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
