// The conversion kernels: every path this machine can run gives, pixel for
// pixel, what the plain table lookup gives, at every width and offset, and
// blits through each path land the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelConvert.h"

namespace {

using zp::TConvertPath;

// Marks output cells a kernel must not write. Comparing whole buffers then catches stray writes as
// well as wrong pixels.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;
constexpr TConvertPath kAllPaths[] = {TConvertPath::portable, TConvertPath::avx2, TConvertPath::avx512};

// Keeps the order of kAllPaths, which the test of the automatic choice relies on when it compares
// against a sorted list.
std::vector<TConvertPath> RunnablePaths() {
    std::vector<TConvertPath> paths;
    for (TConvertPath path : kAllPaths)
        if (zp::ConvertPathSupported(path)) paths.push_back(path);
    return paths;
}

std::uint32_t Random(std::uint32_t& state) {
    // Unsigned arithmetic wraps at 2^32, and the caller's state moves on with each call, so a
    // fixed seed gives the same numbers on each run. The shift folds high bits into the low ones,
    // which vary less in a generator of this kind.
    state = state * 1664525u + 1013904223u;
    return state ^ (state >> 13);
}

// Every byte of every entry differs, the top one too.
std::vector<std::uint32_t> RandomTable() {
    std::uint32_t state = 12345;
    std::vector<std::uint32_t> table(256);
    for (std::uint32_t& entry : table) entry = Random(state);
    return table;
}

class ConvertPathTest : public ::testing::TestWithParam<TConvertPath> {
protected:
    void SetUp() override {
        // A skip here also skips the test body, so an unsupported path is reported as skipped and
        // not as passed.
        if (!zp::ConvertPathSupported(GetParam())) GTEST_SKIP() << "this machine cannot run this path";
        ASSERT_TRUE(zp::ForceConvertPath(GetParam()));
    }
    // Also runs after a skip, where it puts back the path that was already active.
    void TearDown() override { zp::ForceConvertPath(saved_); }

private:
    // Read while the fixture is constructed, before SetUp forces another path. The path outlives
    // the test, so it has to be restored.
    TConvertPath saved_ = zp::ActiveConvertPath();
};

TEST_P(ConvertPathTest, ConvertsEveryIndexAtEveryWidthAndOffset) {
    const std::vector<std::uint32_t> table = RandomTable();
    constexpr std::size_t kRows = 3;
    // The widths sit on and around 16 and 64, where a vector loop hands over to its remainder,
    // with 1 and 3 too small to fill a vector.
    for (std::size_t width : {1, 3, 15, 16, 17, 63, 64, 65, 127, 321}) {
        for (std::size_t fromOffset = 0; fromOffset < 4; ++fromOffset) {
            for (std::size_t toOffset = 0; toOffset < 4; ++toOffset) {
                for (bool bottomUp : {false, true}) {
                    // Both strides are wider than the row and differ from each other, so mixing
                    // them up changes the result. The 7 spare output pixels after each row must
                    // keep the filler.
                    const std::size_t fromStride = width + 5, toStride = width + 7;
                    std::vector<std::uint8_t> from(fromOffset + kRows * fromStride);
                    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 37 + width);
                    // The 16 extra pixels catch a full-width vector write past the last row inside
                    // the buffer, where the comparison can see it.
                    std::vector<std::uint32_t> to(toOffset + kRows * toStride + 16, kUntouched);
                    std::vector<std::uint32_t> expected = to;
                    // Bottom-up starts at the last stored row and steps backwards. For width 1 the
                    // source stride is 6, so the rows are read at 12, 6 and 0 past the offset.
                    const std::uint8_t* firstFrom = from.data() + fromOffset + (bottomUp ? (kRows - 1) * fromStride : 0);
                    const std::ptrdiff_t step = bottomUp ? -static_cast<std::ptrdiff_t>(fromStride) : fromStride;
                    for (std::size_t y = 0; y < kRows; ++y)
                        for (std::size_t x = 0; x < width; ++x)
                            expected[toOffset + y * toStride + x] = table[firstFrom[static_cast<std::ptrdiff_t>(y) * step + x]];
                    zp::ConvertRows(firstFrom, step, to.data() + toOffset, toStride, width, kRows, table.data());
                    ASSERT_EQ(to, expected) << "width " << width << " offsets " << fromOffset << "/" << toOffset
                                            << (bottomUp ? " bottom-up" : "");
                }
            }
        }
    }
}

TEST_P(ConvertPathTest, EveryPaletteIndexComesOutOfItsOwnEntry) {
    const std::vector<std::uint32_t> table = RandomTable();
    std::vector<std::uint8_t> from(256 * 3);
    // Counts down from 255 to 0 three times, so each index appears at three positions and an
    // output equal to its position would not pass.
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(255 - i % 256);
    std::vector<std::uint32_t> to(from.size());
    // With a single row the strides are not needed to reach another one, so both are 0.
    zp::ConvertRows(from.data(), 0, to.data(), 0, from.size(), 1, table.data());
    for (std::size_t i = 0; i < from.size(); ++i) ASSERT_EQ(to[i], table[from[i]]) << "index " << int{from[i]};
}

TEST_P(ConvertPathTest, PicksEveryColumnItIsGiven) {
    std::uint32_t state = 99;
    for (std::size_t length : {1, 5, 16, 17, 321, 700}) {
        std::vector<std::uint32_t> row(length);
        for (std::uint32_t& pixel : row) pixel = Random(state);
        // Stretched up (windows of 16 or fewer), down, and by jumps.
        for (std::size_t count : {1, 3, 7, 8, 9, 16, 17, 321, 640, 2000}) {
            for (std::size_t jump : {0, 1, 40}) {
                std::vector<std::int32_t> columns(count);
                std::size_t column = 0;
                for (std::int32_t& c : columns) {
                    // About one step in three moves forward, by 1 + jump, so columns repeat, never
                    // go down, and stop at the last pixel. A jump of 0 resembles stretching up; 40
                    // skips 41 pixels at a time.
                    column = std::min(length - 1, column + (Random(state) % 3 == 0 ? 1 + jump : 0));
                    c = static_cast<std::int32_t>(column);
                }
                std::vector<std::uint32_t> to(count + 16, kUntouched), expected = to;
                for (std::size_t x = 0; x < count; ++x) expected[x] = row[static_cast<std::size_t>(columns[x])];
                std::vector<std::uint32_t> exact(row);  // its own block, so ASan sees a read past the row
                zp::PickColumns(exact.data(), exact.size(), columns.data(), to.data(), count);
                ASSERT_EQ(to, expected) << "row " << length << " count " << count << " jump " << jump;
            }
        }
    }
}

// Lists all paths, not just the runnable ones, so that those this machine lacks show up by name as
// skipped.
INSTANTIATE_TEST_SUITE_P(Paths, ConvertPathTest, ::testing::ValuesIn(kAllPaths),
                         [](const auto& info) { return std::string(zp::ConvertPathName(info.param)); });

TEST(ConvertPaths, EachRunnablePathCanBeForcedAndOthersAreRefused) {
    const TConvertPath saved = zp::ActiveConvertPath();
    for (TConvertPath path : kAllPaths) {
        // Forcing must report success exactly when the path is supported. A refused path is not
        // checked for becoming active.
        EXPECT_EQ(zp::ForceConvertPath(path), zp::ConvertPathSupported(path)) << zp::ConvertPathName(path);
        if (zp::ConvertPathSupported(path)) {
            EXPECT_EQ(zp::ActiveConvertPath(), path);
        }
    }
    zp::ForceConvertPath(saved);
    EXPECT_TRUE(zp::ConvertPathSupported(TConvertPath::portable));
}

// The automatic choice keeps the path that ran fastest here, which need not
// be the widest: gathers make AVX2 slower than the plain loop on some
// processors.
struct TCostCase {
    const char* name;
    // Invented costs, where lower is faster. Only their order matters, and equal values set up the
    // ties.
    double portable, avx2, avx512;
    TConvertPath cheapest;  // when this machine runs all three
};

const TCostCase kCosts[] = {
    {"WidestFastest", 3, 2, 1, TConvertPath::avx512},
    {"GatherSlowerThanPlainLoop", 2, 3, 1, TConvertPath::avx512},
    {"PlainLoopFastest", 1, 3, 2, TConvertPath::portable},
    {"Avx2Fastest", 2, 1, 3, TConvertPath::avx2},
    {"TieGoesToTheWider", 1, 1, 1, TConvertPath::avx512},
    {"TieBetweenTheNarrowerTwo", 1, 1, 2, TConvertPath::avx2},
};

TEST(ConvertPaths, TheCheapestRunnablePathIsChosen) {
    const std::vector<TConvertPath> runnable = RunnablePaths();
    for (const TCostCase& c : kCosts) {
        auto cost = [&](TConvertPath path) {
            return path == TConvertPath::portable ? c.portable : path == TConvertPath::avx2 ? c.avx2 : c.avx512;
        };
        std::vector<TConvertPath> asked;
        // The callback stands in for real timing, so the choice depends on the table and not on
        // how busy the machine is.
        const TConvertPath chosen = zp::CheapestConvertPath([&](TConvertPath path) {
            asked.push_back(path);
            return cost(path);
        });
        // The order in which paths are timed is left open, so it is sorted away. A path asked
        // twice would make the list longer than runnable and still fail.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, runnable) << c.name << ": only the runnable paths are timed, each once";
        ASSERT_TRUE(zp::ConvertPathSupported(chosen)) << c.name;
        // Holds on any machine, whichever paths it can run. The exact winner is checked only when
        // all three run, since the expected one might otherwise be unavailable.
        for (TConvertPath path : runnable) EXPECT_LE(cost(chosen), cost(path)) << c.name;
        if (runnable.size() == std::size(kAllPaths)) {
            EXPECT_EQ(chosen, c.cheapest) << c.name << " chose " << zp::ConvertPathName(chosen);
        }
    }
}

// ---- blits through each path ----

struct TBlitCase {
    const char* name;
    // The destination rectangle on the form, then the source rectangle in the 321 x 37 DIB.
    int x, y, width, height, sx, sy, sWidth, sHeight;
};

// The offset case starts its source at (3, 1) with the full size, so it runs 3 columns and 1 row
// past the DIB. The last case starts 40 columns left of it at double width, so the first 80
// destination columns have no source.
const TBlitCase kBlits[] = {
    {"OneToOne", 0, 0, 321, 37, 0, 0, 321, 37},
    {"OneToOneOffsetAndClipped", 5, 3, 321, 37, 3, 1, 321, 37},
    {"OddWidthOne", 7, 2, 1, 5, 2, 2, 1, 5},
    {"TwiceTheSize", 0, 0, 642, 74, 0, 0, 321, 37},
    {"ShrunkUnevenly", 1, 1, 100, 20, 4, 2, 300, 33},
    {"SourceStartsLeftOfTheDib", 0, 0, 200, 30, -40, -5, 100, 20},
};

// The surface a blit leaves, made with the given path.
std::vector<std::uint32_t> SurfaceAfter(TConvertPath path, const TBlitCase& blit, bool bottomUp) {
    // Leaves this path forced; the calling test restores the saved one at the end.
    zp::ForceConvertPath(path);
    // A new form per call, so no pixels carry over from one path to the next.
    zp::TForm form(nullptr);
    form.SetBounds(0, 0, 650, 80);
    zp::BITMAPINFO info{};
    constexpr int kWidth = 321, kHeight = 37;
    info.bmiHeader = {sizeof(zp::BITMAPINFOHEADER), kWidth, bottomUp ? kHeight : -kHeight, 1, 8, zp::BI_RGB, 0, 0, 0, 0, 0};
    // No entry is black: red is 0 only for index 255, where blue is 255. The caller's check that
    // something was painted relies on this.
    for (int i = 0; i < 256; ++i)
        info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), 0};
    zp::HDC memDC = zp::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    zp::HBITMAP dib = zp::CreateDIBSection(memDC, &info, zp::DIB_RGB_COLORS, &bits, nullptr, 0);
    zp::HGDIOBJ old = zp::SelectObject(memDC, zp::AsObject(dib));
    auto* pixels = static_cast<std::uint8_t*>(bits);
    // Fills the 3 padding bytes of each 324-byte row too, so reading them as pixels would disturb
    // the picture. The bytes are laid down in memory order, so the bottom-up picture is the
    // top-down one flipped.
    for (int i = 0; i < 324 * kHeight; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 324);
    zp::StretchBlt(form.Canvas()->Handle(), blit.x, blit.y, blit.width, blit.height, memDC, blit.sx, blit.sy,
                   blit.sWidth, blit.sHeight, zp::SRCCOPY);
    // Copied out pixel by pixel, because the surface goes away with the form.
    std::vector<std::uint32_t> surface;
    for (int y = 0; y < form.Surface()->Height(); ++y)
        for (int x = 0; x < form.Surface()->Width(); ++x) surface.push_back(form.Surface()->Pixel(x, y));
    zp::SelectObject(memDC, old);
    zp::DeleteObject(zp::AsObject(dib));
    zp::DeleteDC(memDC);
    return surface;
}

TEST(ConvertPaths, BlitsLandTheSamePixelsOnEveryPath) {
    const TConvertPath saved = zp::ActiveConvertPath();
    for (const TBlitCase& blit : kBlits) {
        for (bool bottomUp : {false, true}) {
            const std::vector<std::uint32_t> portable = SurfaceAfter(TConvertPath::portable, blit, bottomUp);
            // Guards against a hollow pass: if the blit failed on every path, the surfaces would
            // be equal but blank.
            EXPECT_NE(portable, std::vector<std::uint32_t>(portable.size(), 0)) << blit.name << " painted nothing";
            for (TConvertPath path : RunnablePaths())
                EXPECT_EQ(SurfaceAfter(path, blit, bottomUp), portable)
                    << blit.name << (bottomUp ? " bottom-up" : "") << " on " << zp::ConvertPathName(path);
        }
    }
    zp::ForceConvertPath(saved);
}

}  // namespace
