// DTA_BRUN and DTA_LC against a plain pixel-by-pixel reading of the two
// formats: hostile payloads (runs past the line, literals past the payload,
// skips past the picture, the largest counts), then many seeded payloads of
// every shape, for 2- and 3-byte pixels. A decoder must draw what the
// reading draws, leave every other byte as it was, and fail where it fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/Decoders.h"

namespace zoetrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload as it reads, byte by byte; false past its end.
class TReading {
public:
    // Keeps a reference, so the payload must outlive the reading.
    explicit TReading(const Bytes& payload) : payload_(payload) {}
    // The subtraction is unsigned and would wrap if at_ went past the end. It cannot as long as
    // callers ask Has() before they take or skip bytes; U8(), U16() and Skip() do not check for
    // themselves.
    bool Has(std::size_t n) const { return payload_.size() - at_ >= n; }
    std::uint8_t U8() { return payload_[at_++]; }
    int S8() { return static_cast<std::int8_t>(U8()); }
    std::uint16_t U16() {
        // The low byte is read in a statement of its own, because C++ does not fix the order of
        // two U8() calls within one expression.
        const int low = U8();
        return static_cast<std::uint16_t>(low | (U8() << 8));
    }
    std::size_t At() const { return at_; }
    void Skip(std::size_t n) { at_ += n; }
    std::uint8_t operator[](std::size_t i) const { return payload_[i]; }

private:
    const Bytes& payload_;
    std::size_t at_ = 0;
};

struct TPicture {
    int width, height, bpp;
    Bytes pixels;

    TPicture(int w, int h, int b) : width(w), height(h), bpp(b), pixels(static_cast<std::size_t>(w) * h * b) {
        // A patterned ground, the same in each new picture, so a byte that should have been left
        // alone shows up in the comparison. The pattern repeats after 23 bytes, which is no
        // multiple of a 2- or 3-byte pixel, so neighbouring pixels differ.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(0xA0 + i % 23);
    }
    // Pixel (x, y) from payload byte `from`, when it is inside the picture.
    void Put(std::uint64_t x, std::uint64_t y, const TReading& in, std::size_t from) {
        // Clipping is done per pixel and in 64 bits, so a packet may start or run far outside the
        // picture without its position wrapping back in. The caller has already checked that the
        // payload holds the bytes.
        if (x >= static_cast<std::uint64_t>(width) || y >= static_cast<std::uint64_t>(height)) return;
        for (int b = 0; b < bpp; ++b) pixels[(y * width + x) * bpp + b] = in[from + b];
    }
};

// One packet of `count`: a run of one pixel when `repeat`, else literals.
bool ReadPacket(TReading& in, TPicture& picture, std::uint64_t x, std::uint64_t y, int count, bool repeat) {
    const auto run = static_cast<std::size_t>(std::abs(count));
    const std::size_t size = repeat ? picture.bpp : run * picture.bpp;
    // Checked for the whole packet before the first pixel is put, so a packet that is cut short
    // draws nothing, while the packets before it stay drawn. Once it passes, all its bytes are
    // consumed even where pixels are clipped: 8 literals on a 5-pixel line draw 5 and skip 8.
    if (!in.Has(size)) return false;
    for (std::size_t k = 0; k < run; ++k) picture.Put(x + k, y, in, in.At() + (repeat ? 0 : k * picture.bpp));
    in.Skip(size);
    return true;
}

bool ReadBrun(const Bytes& payload, TPicture& picture) {
    TReading in(payload);
    for (int y = 0; y < picture.height; ++y) {
        if (!in.Has(1)) return false;
        // The line's packet count is passed over unread; a line ends when its width is reached.
        // The byte must still be there.
        in.Skip(1);
        // A count of 0 leaves x where it is, but each one uses up a byte, so the loop still ends
        // with the payload. What runs past the width is dropped and the next line starts at 0.
        for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(picture.width);) {
            if (!in.Has(1)) return false;
            const int count = in.S8();
            // Positive repeats and negative is literal; ReadLc() has it the other way round.
            if (!ReadPacket(in, picture, x, static_cast<std::uint64_t>(y), count, count > 0)) return false;
            x += static_cast<std::uint64_t>(std::abs(count));
        }
    }
    return true;
}

bool ReadLc(const Bytes& payload, TPicture& picture, decode::TChangedRows& rows) {
    TReading in(payload);
    if (!in.Has(2)) return false;
    const std::uint16_t lines = in.U16();
    std::uint64_t y = 0;
    // Only lines with a packet word count towards the announced number. Skip words move y and go
    // round again without touching done.
    for (int done = 0; done < lines;) {
        if (!in.Has(2)) return false;
        const std::uint16_t word = in.U16();
        if (word & 0x8000) {
            // The word is a negative 16-bit number: 0xFFFF skips 1 line and 0x8000 skips 32768.
            // Several may follow one another, so y needs more than 16 bits.
            y += 0x10000u - word;
            continue;
        }
        // The row is marked before its packets are read, so it counts as changed even if they fail
        // or draw outside the line. A line without packets, or one below the picture, is not
        // marked. The range is half-open, y to y + 1.
        if (word != 0 && y < static_cast<std::uint64_t>(picture.height)) rows.Add(static_cast<int>(y), static_cast<int>(y) + 1);
        std::uint64_t x = 0;
        for (int p = 0; p < word; ++p) {
            if (!in.Has(2)) return false;
            // The skip is in pixels and counts from the end of the packet before, not from the
            // start of the line.
            x += in.U8();
            const int count = in.S8();
            if (!ReadPacket(in, picture, x, y, count, count < 0)) return false;
            x += static_cast<std::uint64_t>(std::abs(count));
        }
        ++y;
        ++done;
    }
    return true;
}

void ExpectBrunAsRead(const Bytes& payload, int width, int height, int bpp) {
    TPicture expected(width, height, bpp), actual(width, height, bpp);
    const bool read = ReadBrun(payload, expected);
    EXPECT_EQ(decode::ColourByteRun(payload.data(), payload.size(), actual.pixels.data(), width, height, bpp), read);
    // Compared after a failure too: what was drawn before the payload gave out must agree as well.
    EXPECT_EQ(actual.pixels, expected.pixels);
}

void ExpectLcAsRead(const Bytes& payload, int width, int height, int bpp) {
    TPicture expected(width, height, bpp), actual(width, height, bpp);
    decode::TChangedRows expectedRows, actualRows;
    const bool read = ReadLc(payload, expected, expectedRows);
    EXPECT_EQ(decode::ColourDeltaRows(payload.data(), payload.size(), actual.pixels.data(), width, height, bpp, actualRows),
              read);
    EXPECT_EQ(actual.pixels, expected.pixels);
    // The decoder's range of changed rows must match even where no pixel differs, as with a packet
    // that lies wholly past the line's end.
    EXPECT_EQ(actualRows.First, expectedRows.First);
    EXPECT_EQ(actualRows.End, expectedRows.End);
}

// Payloads are written with pixels of bpp bytes: Pixels(n) appends n of them.
class TPayload {
public:
    explicit TPayload(int bpp) : bpp_(bpp) {}
    TPayload& operator()(std::initializer_list<int> bytes) {
        // Negative counts are given as plain numbers and stored as their low byte: -8 becomes
        // 0xF8, which S8() reads as -8 again.
        for (int b : bytes) out_.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    TPayload& Pixels(int n) {
        // The bytes run 1, 38, 75, 112 and so on. As 37 is odd, they repeat only after 256, so a
        // copy that starts at the wrong byte gives different pixels.
        for (int i = 0; i < n * bpp_; ++i) out_.push_back(static_cast<std::uint8_t>(next_++ * 37 + 1));
        return *this;
    }
    TPayload& Word(int word) { return (*this)({word & 0xFF, (word >> 8) & 0xFF}); }
    // The payload cut `n` bytes short.
    TPayload& Cut(std::size_t n) {
        // n must not exceed the size; the subtraction would wrap.
        out_.resize(out_.size() - n);
        return *this;
    }
    const Bytes& Get() const { return out_; }

private:
    int bpp_;
    int next_ = 0;
    Bytes out_;
};

struct TCase {
    const char* name;
    int width, height;
    // A function and not finished bytes, so one case gives the same packets with pixels of either
    // size.
    TPayload (*payload)(int bpp);
};

// Lines of `width` pixels in packets of `run` pixels, alternately a run and literals.
TPayload BrunLines(int bpp, int width, int lines, int run) {
    TPayload p(bpp);
    for (int y = 0; y < lines; ++y) {
        p({0});
        for (int x = 0, k = 0; x < width; x += run, ++k) {
            // The last packet takes what is left: width 300 in sevens gives 42 packets for 294
            // pixels and then a run of 6. The run must be at most 127, the largest positive count
            // a signed byte holds.
            const int n = std::min(run, width - x);
            if (k % 2 == 0)
                p({n}).Pixels(1);
            else
                p({-n}).Pixels(n);
        }
    }
    return p;
}

// The counts sit on the edges of the format. In the largest literal and run, 128 + 127 + 45 and
// 127 + 127 + 46 both fill a line of 300 exactly. The last run past the picture's end covers 3 x
// 127 = 381 of 300.
const TCase kBrunCases[] = {
    {"a run past the line's end", 5, 2, [](int b) { return TPayload(b)({0, 127}).Pixels(1)({0, 6}).Pixels(1); }},
    {"literals past the line's end", 5, 2, [](int b) { return TPayload(b)({0, -8}).Pixels(8)({0, 2}).Pixels(1)({-7}).Pixels(7); }},
    {"literals past the payload's end", 5, 2, [](int b) { return TPayload(b)({0, -5}).Pixels(3); }},
    {"a run's pixel past the payload's end", 5, 1, [](int b) { return TPayload(b)({0, 5}).Pixels(1).Cut(1); }},
    {"no packet count", 5, 1, [](int b) { return TPayload(b); }},
    {"zero counts", 4, 1, [](int b) { return TPayload(b)({0, 0, 0, 4}).Pixels(1)({0}); }},
    {"the largest literal and run", 300, 2, [](int b) { return TPayload(b)({0, -128}).Pixels(128)({127}).Pixels(1)({45}).Pixels(1)({0, 127}).Pixels(1)({127}).Pixels(1)({-46}).Pixels(46); }},
    {"a payload that ends mid-line", 300, 3, [](int b) { return BrunLines(b, 300, 3, 7).Cut(40); }},
    {"a line wider than the scratch lines", 2100, 2, [](int b) { return BrunLines(b, 2100, 2, 100); }},
    {"a last run past the picture's end", 300, 2, [](int b) { return BrunLines(b, 300, 1, 6)({0, 127}).Pixels(1)({127}).Pixels(1)({127}).Pixels(1); }},
    {"fewer lines than the picture", 300, 4, [](int b) { return BrunLines(b, 300, 2, 9); }},
};

const TCase kLcCases[] = {
    {"a skip past the line's end", 5, 2, [](int b) { return TPayload(b).Word(1).Word(1)({255, 2}).Pixels(2); }},
    {"a run past the line's end", 5, 2, [](int b) { return TPayload(b).Word(1).Word(1)({3, -10}).Pixels(1); }},
    {"literals past the line's end", 5, 2, [](int b) { return TPayload(b).Word(1).Word(2)({2, 9}).Pixels(9)({1, 1}).Pixels(1); }},
    {"literals past the payload's end", 5, 2, [](int b) { return TPayload(b).Word(1).Word(1)({0, 5}).Pixels(2); }},
    {"a line skip past the picture", 5, 2, [](int b) { return TPayload(b).Word(2).Word(1)({0, 1}).Pixels(1).Word(0x8000).Word(1)({0, 1}).Pixels(1); }},
    {"line skips past 65535 lines", 5, 2, [](int b) {
         TPayload p(b);
         p.Word(1);
         // Each 0x8001 skips 32767 lines, 98301 together, more than 16 bits hold. The line that
         // follows is far below the picture, so nothing may be drawn and no row marked, yet the
         // payload reads to its end.
         for (int i = 0; i < 3; ++i) p.Word(0x8001);
         return p.Word(1)({0, -3}).Pixels(1);
     }},
    {"a packet count past the payload", 5, 2, [](int b) { return TPayload(b).Word(1).Word(0x7FFF)({0, 1}).Pixels(1); }},
    {"more lines announced than held", 5, 3, [](int b) { return TPayload(b).Word(5).Word(1)({0, 1}).Pixels(1); }},
    {"the largest run and literal", 300, 2, [](int b) { return TPayload(b).Word(2).Word(2)({0, -128}).Pixels(1)({10, 127}).Pixels(127).Word(1)({255, -128}).Pixels(1); }},
    {"empty lines and no line count", 5, 2, [](int b) { return TPayload(b).Word(2).Word(0).Word(0)({0}); }},
    {"no line count", 5, 2, [](int b) { return TPayload(b)({1}); }},
};

TEST(ColourDecoders, BrunHostilePayloadsDrawAsRead) {
    for (int bpp : {2, 3})
        for (const TCase& c : kBrunCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bpp) + "-byte pixels");
            ExpectBrunAsRead(c.payload(bpp).Get(), c.width, c.height, bpp);
        }
}

TEST(ColourDecoders, LcHostilePayloadsDrawAsRead) {
    for (int bpp : {2, 3})
        for (const TCase& c : kLcCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bpp) + "-byte pixels");
            ExpectLcAsRead(c.payload(bpp).Get(), c.width, c.height, bpp);
        }
}

// Streams that mostly parse, of many widths, then cut short or with a few
// bytes changed: they reach every path, the payload's end and the line's.
class TStreams {
public:
    explicit TStreams(unsigned seed) : random_(seed) {}
    // n must be above 0. The generator starts from a fixed seed, so a payload that fails comes
    // back under the same number when the test is run again.
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    // One count in three is drawn from the full range of a signed byte, 0 and -128 included; the
    // others are 1 to 12 pixels of either kind, which keeps lines made of many packets.
    int Count() { return Below(3) == 0 ? Below(256) - 128 : (Below(2) ? 1 : -1) * (1 + Below(12)); }

    Bytes Brun(int bpp, int width, int height) {
        TPayload p(bpp);
        for (int y = 0; y < height; ++y) {
            p({Below(256)});
            // The bound is drawn anew at each check, so a line may get packets beyond its width.
            // ReadBrun() takes those as the start of the next line, and the stream is read out of
            // step from there on.
            for (int x = 0; x < width + Below(3) * 40;) {
                const int count = Count();
                p({count});
                p.Pixels(count > 0 ? 1 : -count);
                x += std::abs(count);
            }
        }
        return Spoil(p.Get());
    }
    Bytes Lc(int bpp, int height) {
        TPayload p(bpp);
        // From 0 up to two more than the picture has, so some payloads go on below its last row.
        const int lines = Below(height + 3);
        p.Word(lines);
        for (int y = 0; y < lines; ++y) {
            // One line in four has a skip word before it, 0xFFFF down to 0xFFFD, which moves down
            // 1 to 3 lines.
            if (Below(4) == 0) p.Word(0x10000 - 1 - Below(3));
            const int packets = Below(30);
            p.Word(packets);
            for (int k = 0; k < packets; ++k) {
                const int count = Count();
                p({Below(4) == 0 ? Below(256) : Below(8), count});
                p.Pixels(count < 0 ? 1 : count);
            }
        }
        return Spoil(p.Get());
    }

private:
    Bytes Spoil(Bytes payload) {
        // Below(0) would divide by zero. The loop further down asks again, because the cut may
        // leave nothing.
        if (payload.empty()) return payload;
        if (Below(3) == 0) payload.resize(static_cast<std::size_t>(Below(static_cast<int>(payload.size()))));
        if (Below(3) == 0)
            for (int i = 0; i < 3 && !payload.empty(); ++i) payload[static_cast<std::size_t>(Below(static_cast<int>(payload.size())))] = static_cast<std::uint8_t>(Below(256));
        return payload;
    }
    std::mt19937 random_;
};

int Width(TStreams& streams) {
    const int widths[] = {1, 2, 5, 17, 64, 150, 333, 700, 2049, 3000};
    // The 10 is the number of widths and must change with the list.
    return widths[streams.Below(10)];
}

TEST(ColourDecoders, SeededBrunPayloadsDrawAsRead) {
    TStreams streams(21);
    for (int i = 0; i < 400; ++i) {
        const int bpp = 2 + i % 2, width = Width(streams), height = 1 + streams.Below(4);
        SCOPED_TRACE("payload " + std::to_string(i) + ": " + std::to_string(width) + "x" + std::to_string(height));
        ExpectBrunAsRead(streams.Brun(bpp, width, height), width, height, bpp);
        // Stops at the first payload that differs; its trace gives the number and size.
        if (HasFailure()) return;
    }
}

TEST(ColourDecoders, SeededLcPayloadsDrawAsRead) {
    TStreams streams(27);
    for (int i = 0; i < 400; ++i) {
        const int bpp = 2 + i % 2, width = Width(streams), height = 1 + streams.Below(4);
        SCOPED_TRACE("payload " + std::to_string(i) + ": " + std::to_string(width) + "x" + std::to_string(height));
        ExpectLcAsRead(streams.Lc(bpp, height), width, height, bpp);
        if (HasFailure()) return;
    }
}

// Only 2- and 3-byte pixels are drawn; any other size leaves the picture.
TEST(ColourDecoders, OtherPixelSizesDrawNothing) {
    // One byte-run line: a packet count, a run of 4 and a 4-byte pixel. Read as a delta it would
    // fail, announcing 1024 lines and asking for 112 literals that are not there. The true
    // expected below therefore shows that the pixel size is turned away before the payload is
    // judged.
    const Bytes payload = TPayload(4)({0, 4}).Pixels(1).Get();
    for (int bpp : {0, 1, 4}) {
        SCOPED_TRACE(bpp);
        Bytes picture(64, 0x11);
        decode::TChangedRows rows;
        EXPECT_TRUE(decode::ColourByteRun(payload.data(), payload.size(), picture.data(), 4, 1, bpp));
        EXPECT_TRUE(decode::ColourDeltaRows(payload.data(), payload.size(), picture.data(), 4, 1, bpp, rows));
        EXPECT_TRUE(decode::ColourCopy(payload.data(), payload.size(), picture.data(), 4, 1, bpp));
        EXPECT_EQ(picture, Bytes(64, 0x11));
    }
}

}  // namespace
}  // namespace zoetrel::testing
