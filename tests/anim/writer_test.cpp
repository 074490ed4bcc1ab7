// The GIF and WebP writers read back with giflib and libwebp's demuxer: every
// frame's colours exact, delays carried as promised, a colour table only where
// a frame's colours differ, rectangles no larger than the change; RGB frames
// likewise, a GIF taking them while each has at most 256 colours.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cerrno>
#include <algorithm>
#include <functional>
#include <memory>

#include "anim/AnimDecode.h"
#include "anim/GifWriter.h"
#include "anim/WebpWriter.h"

namespace zoetrel::anim {
namespace {

// An animation as the writers take it: pictures, palettes and delays kept alive.
struct TFixture {
    int width = 0, height = 0;
    // One colour index a pixel, row after row, width * height bytes each. Entry i of pictures,
    // palettes and delays together describes frame i, so the three vectors must be equally long.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<TPalette> palettes;
    std::vector<int> delays;

    // The frames point at this fixture's palettes, so the fixture must outlive them and its
    // palettes must not be added to while they are in use.
    std::vector<TAnimFrame> Frames() const {
        std::vector<TAnimFrame> frames;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            // The band compares indexes and takes no account of palettes: a frame that changes its
            // colours alone gets {0, 0}, the same as one that changes nothing, and the writer has
            // to tell them apart by the palettes. Frame 0 has nothing before it and counts as
            // changed throughout.
            auto [first, rows] = i == 0 ? std::pair{0, height} : ChangedBand(pictures[i - 1], pictures[i]);
            frames.push_back({width, height, pictures[i], &palettes[i], first, rows, delays[i]});
        }
        return frames;
    }
    std::vector<TDecodedFrame> Expected() const {
        std::vector<TDecodedFrame> expected;
        for (const TAnimFrame& frame : Frames()) expected.push_back(FrameRgb(frame));
        return expected;
    }
    // Both pictures must hold width * height bytes. Rows are compared whole, so the result says
    // nothing about columns; finding the left and right edges is left to the writer.
    std::pair<int, int> ChangedBand(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        int first = height, last = -1;
        for (int y = 0; y < height; ++y)
            if (!std::equal(a.begin() + y * width, a.begin() + (y + 1) * width, b.begin() + y * width))
                first = std::min(first, y), last = y;
        // last stays -1 when no row differs, which gives an empty band. Between the first two
        // pictures of Mixed rows 5 to 8 differ, so first = 5, last = 8 and the band is {5, 4}.
        return last < 0 ? std::pair{0, 0} : std::pair{first, last - first + 1};
    }
};

TPalette Ramp(int shift) {
    TPalette palette;
    // The casts wrap at 256. Green is 255 - i whatever the shift, so the 256 colours are all
    // distinct and another index always means another colour. Another shift below 256 moves the
    // red of each entry, so Ramp(9) recolours every pixel drawn in Ramp(0).
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<std::uint8_t>(i + shift), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7 + shift)};
    return palette;
}

std::vector<std::uint8_t> Picture(int width, int height, int seed) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    // A linear congruential generator in unsigned arithmetic, where overflow wraps by definition,
    // so a seed gives the same picture on every run. The pixel is taken from bits 16 to 23, since
    // the low bits of such a generator repeat after short periods.
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    return picture;
}

// Frame 0 noise; 1 changes a small block; 2 changes nothing; 3 changes only the colours;
// 4 goes back to the first colours and changes one row; 5 changes every third
// pixel of a band to one index.
TFixture Mixed() {
    TFixture f{37, 23, {}, {}, {}};
    f.pictures.push_back(Picture(37, 23, 1));
    // Each picture starts as a copy of the one before, so the edits that follow are the whole
    // difference between two frames. push_back accepts an element of its own vector even when it
    // has to reallocate.
    f.pictures.push_back(f.pictures.back());
    // XOR with a value other than zero changes all 40 pixels of the block, so the rectangle of the
    // change is exactly 10 x 4 at (10, 5), with no unchanged pixel inside.
    for (int y = 5; y < 9; ++y)
        for (int x = 10; x < 20; ++x) f.pictures.back()[y * 37 + x] ^= 0x5A;
    f.pictures.push_back(f.pictures.back());
    f.pictures.push_back(f.pictures.back());
    f.pictures.push_back(f.pictures.back());
    for (int x = 0; x < 37; ++x) f.pictures.back()[22 * 37 + x] = static_cast<std::uint8_t>(x);
    f.pictures.push_back(f.pictures.back());
    // Columns 3, 6, ... 30 in rows 2 to 13: the rectangle around them is 28 x 12 = 336 pixels, of
    // which at most 120 change. That sparseness is what makes marking the rest as unchanged
    // worthwhile.
    for (int y = 2; y < 14; ++y)
        for (int x = 3; x < 33; x += 3) f.pictures.back()[y * 37 + x] = 7;
    // Equal palettes here are separate objects at separate addresses, so a writer has to compare
    // their colours, not their pointers, to find that frames 1, 2, 4 and 5 can use the first
    // frame's table.
    f.palettes = {Ramp(0), Ramp(0), Ramp(0), Ramp(9), Ramp(0), Ramp(0)};
    f.delays = {70, 33, 33, 33, 0, 20};
    return f;
}

using TMakeWriter = std::unique_ptr<TAnimWriter> (*)(TByteSink&, int, int, bool);
using TDecode = std::function<TDecodedAnimation(std::span<const std::uint8_t>)>;

struct TFormat {
    const char* name;
    // A function pointer carries no default arguments, so this type selects the four-parameter
    // form of NewGifWriter; the form that also takes colours is called directly by the test that
    // needs it.
    TMakeWriter make;
    TDecode decode;
};

// The GIF entry must stay first: the tests for GIF alone take it as Formats()[0].
std::vector<TFormat> Formats() {
    return {
        {"gif", NewGifWriter, DecodeGif},
        {"webp", NewWebpWriter, DecodeWebp},
    };
}

std::vector<std::uint8_t> Write(const TFormat& format, const TFixture& fixture, bool loop) {
    TVectorSink sink;
    // The writer is declared after the sink it writes to, so it is destroyed first. The bytes are
    // a complete file only once Finish has returned.
    std::unique_ptr<TAnimWriter> writer = format.make(sink, fixture.width, fixture.height, loop);
    for (const TAnimFrame& frame : fixture.Frames()) writer->Add(frame);
    writer->Finish();
    return sink.bytes;
}

TEST(AnimWriterTest, EveryFormatShowsEveryPictureForItsTimeAndLoopsAsAsked) {
    const TFixture fixture = Mixed();
    for (const TFormat& format : Formats())
        for (bool loop : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (loop ? " looping" : " once"));
            const TDecodedAnimation decoded = format.decode(Write(format, fixture, loop));
            EXPECT_EQ(decoded.width, fixture.width);
            EXPECT_EQ(decoded.height, fixture.height);
            EXPECT_EQ(decoded.loopsForever, loop);
            std::vector<TDecodedFrame> expected = fixture.Expected();
            // GIF counts hundredths: 70 33 33 33 0 20 ms show as 7 3 4 3 0 2.
            if (std::string(format.name) == "gif") {
                // Each end time is rounded, not each delay: the ends 70, 103, 136, 169, 169 and
                // 189 ms become 7, 10, 14, 17, 17 and 19 hundredths, and their differences are 7,
                // 3, 4, 3, 0 and 2.
                const int gifDelays[] = {70, 30, 40, 30, 0, 20};
                for (std::size_t i = 0; i < expected.size(); ++i) expected[i].delayMs = gifDelays[i];
                // Checked before repeats are merged, because merging would hide a lost frame 2,
                // which shows the same picture as frame 1. WebP gets no such check, since it may
                // show that frame as a longer frame 1.
                ASSERT_EQ(decoded.frames.size(), expected.size()) << "a GIF keeps every frame";
            }
            // Both sides go through the same merge, so a file that keeps the repeated picture and
            // one that lengthens the picture before it compare alike.
            const std::vector<TDecodedFrame> shown = MergeRepeats(decoded.frames), want = MergeRepeats(expected);
            ASSERT_EQ(shown.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                // Comparing inside EXPECT_TRUE keeps the picture's bytes out of a failure message.
                EXPECT_TRUE(shown[i].rgb == want[i].rgb) << "picture " << i;
                EXPECT_EQ(shown[i].delayMs, want[i].delayMs) << "picture " << i;
            }
        }
}

// The running total decides: no frame's rounding is lost, however many there are.
TEST(AnimWriterTest, GifDelaysCarryTheirRemainderSoTheTotalStaysWithinFiveMilliseconds) {
    // Rounding each delay alone would fail these: 30 frames of 33 ms would total 900 ms instead of
    // 990, and 40 frames of 1 ms would total 0.
    const struct {
        int delayMs, frames;
    } cases[] = {{33, 30}, {67, 30}, {5, 9}, {14, 100}, {1, 40}};
    for (const auto& c : cases) {
        TFixture fixture{4, 2, {}, {}, {}};
        for (int i = 0; i < c.frames; ++i) {
            fixture.pictures.push_back(Picture(4, 2, i));
            fixture.palettes.push_back(Ramp(0));
            fixture.delays.push_back(c.delayMs);
        }
        const TDecodedAnimation decoded = DecodeGif(Write(Formats()[0], fixture, false));
        int total = 0;
        for (const TDecodedFrame& frame : decoded.frames) total += frame.delayMs;
        // Half a hundredth of a second is the most that rounding the final end time can cost,
        // hence 5 ms. Nine frames of 5 ms make 45 ms, which a GIF can only show as 40 or 50.
        EXPECT_LE(std::abs(total - c.delayMs * c.frames), 5) << c.frames << " frames of " << c.delayMs << " ms";
    }
}

struct TGifImages {
    // Compare ColorMap with null and nothing more: the tables belong to the giflib handle that
    // GifLayout closes before it returns.
    std::vector<GifImageDesc> images;
    std::vector<int> transparent;  // each image's transparent index, or -1
};

// Reads the rectangles, tables and transparent indexes as stored, which the decoded pictures can't
// show. When giflib can't read the file the layout stays empty, so callers check the number of
// images before they index it.
TGifImages GifLayout(const std::vector<std::uint8_t>& bytes) {
    struct Cursor {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    } cursor{&bytes};
    // giflib takes a plain function pointer, so the lambda captures nothing and finds its position
    // through UserData. At the end of the bytes it returns fewer than asked, down to 0, which
    // giflib treats as a failed read.
    auto read = [](GifFileType* gif, GifByteType* out, int count) {
        auto* c = static_cast<Cursor*>(gif->UserData);
        const std::size_t n = std::min(static_cast<std::size_t>(count), c->bytes->size() - c->at);
        std::copy_n(c->bytes->data() + c->at, n, out);
        c->at += n;
        return static_cast<int>(n);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, read, &error);
    TGifImages layout;
    if (gif && DGifSlurp(gif) == GIF_OK)
        for (int i = 0; i < gif->ImageCount; ++i) {
            layout.images.push_back(gif->SavedImages[i].ImageDesc);
            layout.images.back().ColorMap = gif->SavedImages[i].ImageDesc.ColorMap ? gif->SColorMap : nullptr;
            GraphicsControlBlock control{};
            // giflib sets the index to NO_TRANSPARENT_COLOR, which is -1, before it looks for a
            // control block, so an image without one reads as having no transparent index.
            DGifSavedExtensionToGCB(gif, i, &control);
            layout.transparent.push_back(control.TransparentColor);
        }
    DGifCloseFile(gif, nullptr);
    return layout;
}

// Each frame a colour table of its own only when needed, a rectangle no larger than
// its change, and what stayed marked as before where that packs tighter.
TEST(AnimWriterTest, GifFramesCarryAColourTableOnlyWhenTheirColoursDifferAndCoverOnlyTheirChange) {
    const TGifImages layout = GifLayout(Write(Formats()[0], Mixed(), false));
    ASSERT_EQ(layout.images.size(), 6u);
    const struct {
        int left, top, width, height;
        bool ownColours, asBefore;
    } expected[] = {
        {0, 0, 37, 23, false, false},  // the first picture, whole, in the global colours
        {10, 5, 10, 4, false, false},  // the changed block alone, every pixel new
        {0, 0, 1, 1, false, false},    // nothing changed: one pixel as it was
        {0, 0, 37, 23, true, false},   // new colours recolour the whole picture
        {0, 0, 37, 23, false, false},  // back to the global colours: whole again
        {3, 2, 28, 12, false, true},   // sparse changes: the rest marked as before
    };
    // Frame 4 shows why the changed band isn't enough: its indexes differ from frame 3's in row 22
    // alone, yet frame 3 left the canvas in other colours, so all 23 rows must be drawn again.
    for (std::size_t i = 0; i < layout.images.size(); ++i) {
        const GifImageDesc& image = layout.images[i];
        EXPECT_EQ(image.Left, expected[i].left) << "frame " << i;
        EXPECT_EQ(image.Top, expected[i].top) << "frame " << i;
        EXPECT_EQ(image.Width, expected[i].width) << "frame " << i;
        EXPECT_EQ(image.Height, expected[i].height) << "frame " << i;
        EXPECT_EQ(image.ColorMap != nullptr, expected[i].ownColours) << "frame " << i;
        // Pixels left as before are written as the transparent index, so its presence tells
        // whether the writer marked any.
        EXPECT_EQ(layout.transparent[i] != NO_TRANSPARENT_COLOR, expected[i].asBefore) << "frame " << i;
    }
}

// RGB pictures of 20 x 13: frame 0 has 200 colours; 1 repaints a block in
// colours 0 has; 2 has 200 others; 3 repaints three rows of 2 in 60 colours
// never seen (220 in all, 260 with those 2 had); 4 has 260 colours.
std::vector<std::vector<std::uint8_t>> RgbPictures() {
    constexpr int kWidth = 20, kPixels = 20 * 13;
    auto picture = [&](int base, int colours) {
        std::vector<std::uint8_t> rgb;
        for (int p = 0; p < kPixels; ++p) {
            const int k = base + p % colours;
            // The first two bytes hold the low 16 bits of k, so different k below 65536 always
            // give different colours, and the counts of colours can be read off the ranges of k.
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k * 37)});
        }
        return rgb;
    };
    std::vector<std::vector<std::uint8_t>> pictures = {picture(0, 200), picture(0, 200), picture(1000, 200)};
    // Rotates columns 2 to 8 left by one pixel, in steps of 3 bytes to keep pixels whole.
    // Neighbours there have different colours, so all 7 pixels change in each of rows 4 to 6: a 7
    // x 3 block at (2, 4) without a new colour.
    for (int y = 4; y < 7; ++y)  // frame 0's colours, moved along
        std::rotate(pictures[1].begin() + (y * kWidth + 2) * 3, pictures[1].begin() + (y * kWidth + 3) * 3,
                    pictures[1].begin() + (y * kWidth + 9) * 3);
    pictures.push_back(pictures[2]);
    const std::vector<std::uint8_t> fresh = picture(5000, 60);
    // Covers pixels 40 to 99, which held colours 1040 to 1099. Pixels 240 to 259 still show 1040
    // to 1059, so 40 colours vanish and 60 arrive: 200 - 40 + 60 = 220. One table for frames 2 and
    // 3 together would need 260.
    std::copy_n(fresh.begin(), 3 * kWidth * 3, pictures[3].begin() + 2 * kWidth * 3);
    pictures.push_back(picture(9000, 260));
    return pictures;
}

std::vector<TAnimFrame> RgbFrames(const std::vector<std::vector<std::uint8_t>>& pictures) {
    // The bands match the edits in RgbPictures and must change with them. There are five, so
    // RgbFrames takes at most five pictures; a caller with other pictures has to set the bands
    // itself.
    const std::pair<int, int> bands[] = {{0, 13}, {4, 3}, {0, 13}, {2, 3}, {0, 13}};
    std::vector<TAnimFrame> frames;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        frames.push_back({.width = 20, .height = 13, .firstChangedRow = bands[i].first, .changedRows = bands[i].second,
                          .delayMs = 40, .rgb = pictures[i]});
    return frames;
}

TEST(AnimWriterTest, RgbFramesKeepTheirColoursAndAGifTakesThemWhileEachHasAtMost256) {
    const std::vector<std::vector<std::uint8_t>> pictures = RgbPictures();
    const std::vector<TAnimFrame> frames = RgbFrames(pictures);
    for (const TFormat& format : Formats()) {
        SCOPED_TRACE(format.name);
        const bool gif = std::string(format.name) == "gif";
        TVectorSink sink;
        std::unique_ptr<TAnimWriter> writer = format.make(sink, 20, 13, false);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (gif && i == 4) {
                // A try block instead of EXPECT_THROW, so that the frame number and the text can
                // be checked too. Frames count from 0, so the fifth is frame 4.
                try {
                    writer->Add(frames[i]);
                    ADD_FAILURE() << "a frame of 260 colours taken";
                } catch (const ETooManyColours& e) {
                    EXPECT_EQ(e.Frame, 4);
                    EXPECT_STREQ(e.what(), "frame 4 has more than 256 colours; a GIF holds 256 a frame");
                }
                // The writer stays in use after the refusal: Finish must still produce a readable
                // GIF of the four frames taken before it.
                continue;
            }
            writer->Add(frames[i]);
        }
        writer->Finish();
        const TDecodedAnimation decoded = format.decode(sink.bytes);
        ASSERT_EQ(decoded.frames.size(), gif ? 4u : 5u);
        for (std::size_t i = 0; i < decoded.frames.size(); ++i) EXPECT_TRUE(decoded.frames[i].rgb == pictures[i]) << "frame " << i;
        if (!gif) continue;
        // The colours carried over: the block alone, in the first frame's table.
        const TGifImages layout = GifLayout(sink.bytes);
        ASSERT_EQ(layout.images.size(), 4u);
        EXPECT_EQ(layout.images[1].Left, 2);
        EXPECT_EQ(layout.images[1].Top, 4);
        EXPECT_EQ(layout.images[1].Width, 7);
        EXPECT_EQ(layout.images[1].Height, 3);
        EXPECT_EQ(layout.images[1].ColorMap, nullptr);
    }
}

// A colour new in frame 1, in a block: the GIF needs a table of its own and the
// whole picture for it, unless every colour was given first.
TEST(AnimWriterTest, AGifGivenEveryColourFirstKeepsOneTableForRgbFrames) {
    std::vector<std::vector<std::uint8_t>> pictures(2, std::vector<std::uint8_t>(20 * 13 * 3, 40));
    // Raises only the first byte of each pixel, the red, so the block of 4 x 2 at (6, 3) becomes
    // {200, 40, 40} on a ground of {40, 40, 40}.
    for (int y = 3; y < 5; ++y)
        for (int x = 6; x < 10; ++x) pictures[1][(y * 20 + x) * 3] = 200;
    std::vector<TAnimFrame> frames = RgbFrames(pictures);
    // RgbFrames gave this frame the band of its own picture 1, rows 4 to 6; the change here is in
    // rows 3 and 4.
    frames[1].firstChangedRow = 3, frames[1].changedRows = 2;
    const TColour colours[] = {{40, 40, 40}, {200, 40, 40}};
    // Without colours given, the first table lacks {200, 40, 40}, so frame 1 brings its own table
    // and covers all 20 x 13 pixels. With both given, the global table serves and the 4 x 2 block
    // is enough.
    const struct {
        std::span<const TColour> given;
        int left, top, width, height;
        bool ownTable;
    } cases[] = {{{}, 0, 0, 20, 13, true}, {colours, 6, 3, 4, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.empty() ? "no colours given" : "every colour given");
        TVectorSink sink;
        std::unique_ptr<TAnimWriter> writer = NewGifWriter(sink, 20, 13, false, c.given);
        for (const TAnimFrame& frame : frames) writer->Add(frame);
        writer->Finish();
        const TDecodedAnimation decoded = DecodeGif(sink.bytes);
        ASSERT_EQ(decoded.frames.size(), 2u);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(decoded.frames[i].rgb == pictures[i]) << "frame " << i;
        // Copied by value because the layout it comes from is a temporary. at() throws when there
        // is no second image, which fails the test instead of reading past the end.
        const GifImageDesc image = GifLayout(sink.bytes).images.at(1);
        EXPECT_EQ(std::vector<int>({image.Left, image.Top, image.Width, image.Height}),
                  std::vector<int>({c.left, c.top, c.width, c.height}));
        EXPECT_EQ(image.ColorMap != nullptr, c.ownTable);
    }
}

// Acts as a disk with room_ bytes free. A write that doesn't fit is refused whole and takes no
// room, so a smaller one after it may still succeed.
class TFailingSink final : public TByteSink {
public:
    explicit TFailingSink(std::size_t room) : room_(room) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() <= room_) {
            room_ -= bytes.size();
            return true;
        }
        // The reason travels through errno, as it would from a failed system call; the test below
        // expects its text in the writer's exception.
        errno = ENOSPC;
        return false;
    }

private:
    std::size_t room_;
};

TEST(AnimWriterTest, MisfitFramesAndAFailingSinkAreRefusedWithTheirReason) {
    const TFixture fixture = Mixed();
    const TPalette palette = Ramp(0);
    const std::vector<std::uint8_t> short_(10);
    // Each entry spoils one thing in an otherwise valid 37 x 23 frame, so a refusal has a single
    // cause. The short picture has 10 of the 851 pixels needed.
    const TAnimFrame misfits[] = {
        {36, 23, fixture.pictures[0], &palette, 0, 23, 10},  // another size
        {37, 23, short_, &palette, 0, 23, 10},               // too few pixels
        {37, 23, fixture.pictures[0], nullptr, 0, 23, 10},   // no colours
        {37, 23, fixture.pictures[0], &palette, 0, 23, -1},  // a negative delay
    };
    for (const TFormat& format : Formats()) {
        SCOPED_TRACE(format.name);
        for (const TAnimFrame& misfit : misfits) {
            TVectorSink sink;
            // A new sink and writer for each misfit, so that one refusal can't bring about the
            // next.
            EXPECT_THROW(format.make(sink, 37, 23, false)->Add(misfit), EAnimError);
        }
        TFailingSink full(100);
        EXPECT_THROW(
            {
                try {
                    // Making the writer, adding and finishing all stand inside the try, because a
                    // writer may send its bytes at any of these steps and the failure may come
                    // from any of them.
                    std::unique_ptr<TAnimWriter> writer = format.make(full, 37, 23, false);
                    for (const TAnimFrame& frame : fixture.Frames()) writer->Add(frame);
                    writer->Finish();
                } catch (const EAnimError& e) {
                    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
                    // Rethrown so that EXPECT_THROW outside still sees the exception and checks
                    // its type.
                    throw;
                }
            },
            EAnimError);
        TVectorSink sink;
        // An empty canvas is refused when the writer is made, before any frame is added.
        EXPECT_THROW(format.make(sink, 0, 23, false), EAnimError);
        EXPECT_THROW(format.make(sink, 37, 23, false)->Finish(), EAnimError) << "no frame";
    }
}

}  // namespace
}  // namespace zoetrel::anim
