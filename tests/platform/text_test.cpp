// FreeType text: what Measure reports is exactly the cell Draw paints.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/graphics/Text.h"

namespace {

// Tests text measuring and drawing by filling a surface with a marker colour, drawing on it and
// scanning which pixels changed. Clear and Scan do this for the canvas, clipping and measured-cell
// cases, which compare the scanned rectangle with the reported extent or the clip. Further cases
// cover font sizes, font names, colour blending and use from several threads. The last two depend
// on process state: one needs a process that has not measured text yet, the other starts its own.
constexpr std::uint32_t kMarker = 0x123456;  // never drawn by the text routines
// The pixel value of clWhite. Scan tells ink from background by it, so cases that look at ink must
// draw on white.
constexpr std::uint32_t kPaper = 0xFFFFFF;

zp::TFont FontOf(int size, zp::TColor color = zp::clBlack) {
    zp::TFont font;
    font.Size = size;
    font.Color = color;
    return font;
}

void Clear(zp::TSurface& surface, std::uint32_t pixel) {
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) surface.Row(y)[x] = pixel;
}

// Both rectangles start inside out, so the first Grow replaces all four edges: pixel (20, 20)
// gives {20, 20, 21, 21}. A Right still at -1 means that no pixel was found.
struct Painted {
    zp::TRect touched{1 << 30, 1 << 30, -1, -1};  // everything Draw changed
    zp::TRect ink{1 << 30, 1 << 30, -1, -1};      // pixels that are neither marker nor paper
    bool Touched() const { return touched.Right >= 0; }
    bool Inked() const { return ink.Right >= 0; }
};

// Right and Bottom are exclusive, hence the + 1: pixels in columns 20 to 24 give Left 20 and Right
// 25, a width of 5.
void Grow(zp::TRect& r, int x, int y) {
    r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
}

Painted Scan(const zp::TSurface& surface) {
    Painted p;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            std::uint32_t pixel = surface.Pixel(x, y);
            if (pixel == kMarker) continue;
            Grow(p.touched, x, y);
            if (pixel != kPaper) Grow(p.ink, x, y);
        }
    return p;
}

struct TextCase {
    const char* name;
    int size;
    const char* text;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MeasuredCell : public ::testing::TestWithParam<TextCase> {};

TEST_P(MeasuredCell, DrawPaintsExactlyTheMeasuredCell) {
    const TextCase& c = GetParam();
    zp::TFont font = FontOf(c.size);
    zp::text::TTextExtent extent = zp::text::Measure(font, c.text);
    ASSERT_GT(extent.height, 0) << "no font: install fonts-dejavu-core";
    // Drawing at (20, 20) leaves a margin of 20 marker pixels on each side, so paint that spills
    // out of the cell shows up in the touched rectangle.
    zp::TSurface surface(extent.width + 40, extent.height + 40);
    Clear(surface, kMarker);
    zp::text::Draw(surface, 20, 20, {0, 0, surface.Width(), surface.Height()}, font, zp::clWhite, c.text);
    Painted painted = Scan(surface);
    // The empty text has a height but no width. It must leave the surface alone, and the edge
    // checks below would only see the inside-out start values.
    if (extent.width == 0) {
        EXPECT_FALSE(painted.Touched());
        return;
    }
    EXPECT_EQ(painted.touched.Left, 20);
    EXPECT_EQ(painted.touched.Top, 20);
    EXPECT_EQ(painted.touched.Right, 20 + extent.width);
    EXPECT_EQ(painted.touched.Bottom, 20 + extent.height);
    ASSERT_TRUE(painted.Inked());
    // Glyphs reach at least halfway across and down the cell.
    EXPECT_GE(painted.ink.Width() * 2, extent.width);
    EXPECT_GE(painted.ink.Height() * 2, extent.height);
}

// In BrokenUtf8 each 0xC3 announces a second byte that does not follow, and 0xF0 announces three
// more at the end of the string. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, MeasuredCell,
                         ::testing::Values(TextCase{"Caption", 8, "Zoetrel"}, TextCase{"Kerned", 12, "AVAWATa"},
                                           TextCase{"Large", 36, "Wg|"}, TextCase{"Utf8", 10, "Grüße, ½"},
                                           TextCase{"Empty", 8, ""}, TextCase{"BrokenUtf8", 8, "a\xC3\xC3z\xF0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Text, CanvasTextOutPaintsTheCellOfTextWidthByTextHeight) {
    zp::TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    Clear(*form.Surface(), kMarker);
    zp::TCanvas& canvas = *form.Canvas();
    // The brush fills the cell behind the text; with another colour Scan would count the
    // background as ink.
    canvas.Brush.Color = zp::clWhite;
    canvas.Font.Size = 12;
    canvas.TextOut(7, 9, "Zoetrel");
    Painted painted = Scan(*form.Surface());
    ASSERT_TRUE(painted.Inked());
    EXPECT_EQ(painted.touched.Left, 7);
    EXPECT_EQ(painted.touched.Top, 9);
    EXPECT_EQ(painted.touched.Right, 7 + canvas.TextWidth("Zoetrel"));
    EXPECT_EQ(painted.touched.Bottom, 9 + canvas.TextHeight("Zoetrel"));
}

TEST(Text, SizeIsPointsAtNinetySixDpi) {
    zp::text::TTextExtent small = zp::text::Measure(FontOf(8), "Zoetrel");
    zp::text::TTextExtent large = zp::text::Measure(FontOf(16), "Zoetrel");
    ASSERT_GT(small.height, 0) << "no font: install fonts-dejavu-core";
    // 8 pt = 11 px em: the line of a sans font is a few pixels more.
    EXPECT_GE(small.height, 12);
    EXPECT_LE(small.height, 15);
    // Hinting rounds each advance, so twice the size is only about twice as wide.
    EXPECT_NEAR(large.width, 2 * small.width, small.width / 5);
    // Demands more than one and a half times the height, not double, as line heights are rounded:
    // a small line of 13 needs a large one of at least 20.
    EXPECT_GT(large.height * 2, small.height * 3);
    EXPECT_LT(zp::text::Measure(FontOf(8), "iiii").width, zp::text::Measure(FontOf(8), "WWWW").width);
}

TEST(Text, AbsurdSizesAreClampedNotFatal) {
    // The extremes catch integer overflow: the smallest int has no positive counterpart, and the
    // largest cannot be scaled from points to pixels in an int.
    for (int size : {0, -5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        zp::text::TTextExtent extent = zp::text::Measure(FontOf(size), "x");
        EXPECT_GT(extent.height, 0) << size;
        EXPECT_LE(extent.height, 2 * 1024) << size;
    }
}

TEST(Text, UnknownFontNameFallsBackToAMatch) {
    zp::TFont named = FontOf(10);
    named.Name = "No Such Font Family 7f3a";
    EXPECT_GT(zp::text::Measure(named, "Zoetrel").width, 0);
    zp::TFont dejavu = FontOf(10);
    dejavu.Name = "DejaVu Sans";
    EXPECT_EQ(zp::text::Measure(dejavu, "Zoetrel").width, zp::text::Measure(FontOf(10), "Zoetrel").width);
}

TEST(Text, DrawStaysInsideTheClipAndTheSurface) {
    zp::TFont font = FontOf(20);
    zp::text::TTextExtent extent = zp::text::Measure(font, "Clipped");
    zp::TSurface surface(extent.width + 20, extent.height + 20);
    Clear(surface, kMarker);
    // Cuts the cell on all four sides. With a width of 90 the cell spans columns 10 to 100 and the
    // clip 15 to 45, so the background alone must fill the clip to its edges.
    zp::TRect clip{15, 14, 15 + extent.width / 3, 14 + extent.height / 2};
    zp::text::Draw(surface, 10, 10, clip, font, zp::clWhite, "Clipped");
    Painted painted = Scan(surface);
    ASSERT_TRUE(painted.Touched());
    EXPECT_EQ(painted.touched.Left, clip.Left);
    EXPECT_EQ(painted.touched.Top, clip.Top);
    EXPECT_EQ(painted.touched.Right, clip.Right);
    EXPECT_EQ(painted.touched.Bottom, clip.Bottom);

    // Off the surface's edges in every direction, and far outside it.
    for (auto [x, y] : {std::pair{-extent.width + 3, 5}, {5, -extent.height + 3}, {surface.Width() - 3, 5},
                        {5, surface.Height() - 3}, {std::numeric_limits<int>::max() - 2, 0},
                        {std::numeric_limits<int>::min(), std::numeric_limits<int>::min()}})
        zp::text::Draw(surface, x, y, {-100, -100, 1 << 20, 1 << 20}, font, zp::clWhite, "Clipped");
}

TEST(Text, InkIsTheFontColourBlendedOverTheBackground) {
    zp::TFont font = FontOf(24, zp::clRed);
    zp::text::TTextExtent extent = zp::text::Measure(font, "H");
    zp::TSurface surface(extent.width, extent.height);
    zp::text::Draw(surface, 0, 0, {0, 0, extent.width, extent.height}, font, zp::clBlue, "H");
    bool solidInk = false;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            std::uint32_t pixel = surface.Pixel(x, y);
            EXPECT_EQ(pixel & 0x00FF00, 0u) << "only red and blue are mixed";
            // Red carries the glyph's coverage and blue the rest, for example 100 and 155. The sum
            // stays 255 only if the blend loses nothing to rounding.
            EXPECT_EQ((pixel >> 16 & 0xFF) + (pixel & 0xFF), 255u) << std::hex << pixel;
            solidInk |= pixel == 0xFF0000;
        }
    EXPECT_TRUE(solidInk) << "the stems of an H are fully covered";
}

TEST(Text, MeasureAndDrawFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The widths are read after the joins.
    std::vector<int> widths(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &widths] {
            zp::TSurface surface(200, 40);
            for (int i = 0; i < 20; ++i) {
                zp::TFont font = FontOf(8 + t);
                widths[t] = zp::text::Measure(font, "Zoetrel").width;
                zp::text::Draw(surface, 0, 0, {0, 0, 200, 40}, font, zp::clWhite, "Zoetrel");
            }
        });
    for (auto& thread : threads) thread.join();
    // Thread t uses size 8 + t. Neighbouring sizes may round to the same width, so equality is
    // allowed.
    for (int t = 1; t < 4; ++t) EXPECT_GE(widths[t], widths[t - 1]);
}

// Runs in a fresh process, where fontconfig has not looked for fonts yet.
int ReportWithoutFonts() {
    std::string config = ::testing::TempDir() + "zoetrel-no-fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // Must come before the first Measure, because fontconfig reads its configuration when it is
    // first used. The file written above lists no font directories.
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    std::string log = ::testing::TempDir() + "zoetrel-no-fonts.log";
    // Sends stderr to a file so that the messages can be counted. Exit code 10 tells a failed
    // redirect from a failed check, which gives 1.
    if (!std::freopen(log.c_str(), "w", stderr)) return 10;
    zp::TFont named = FontOf(8);
    named.Name = "Anything";
    // Asks for a default and a named font, so the single message expected below is one for the
    // whole process, not one per font name.
    bool measuredNothing = zp::text::Measure(FontOf(8), "Zoetrel").width == 0 &&
                           zp::text::Measure(named, "Zoetrel").height == 0;
    zp::TSurface surface(20, 20);
    Clear(surface, kMarker);
    zp::text::Draw(surface, 0, 0, {0, 0, 20, 20}, FontOf(8), zp::clWhite, "x");
    bool drewNothing = !Scan(surface).Touched();
    std::fflush(stderr);
    std::ifstream in(log);
    int messages = 0;
    for (std::string line; std::getline(in, line);) messages += line.find("no usable font") != std::string::npos;
    // The conditional binds last: 0 is returned only if nothing was measured, nothing was drawn
    // and exactly one message was logged.
    return measuredNothing && drewNothing && messages == 1 ? 0 : 1;
}

// Looks for the name anywhere in Linux's list of the files mapped into this process, so a
// library's version suffix does not matter.
bool Mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// A program that draws no text never loads FreeType: the font module comes
// with the first text measured.
TEST(TextTest, FreeTypeIsLoadedWithTheFirstTextOnly) {
    // Holds only while nothing in this process has measured text, so the case cannot follow the
    // others in one run.
    EXPECT_FALSE(Mapped("libfreetype"));
    EXPECT_FALSE(Mapped("ZoetrelPlatformFonts"));
    EXPECT_GT(zp::text::Measure(FontOf(12), "Zoetrel").width, 0);
    EXPECT_TRUE(Mapped("ZoetrelPlatformFonts"));
    EXPECT_TRUE(Mapped("libfreetype"));
}

TEST(TextDeathTest, WithoutAnyFontNothingIsDrawnAndItSaysSoOnce) {
    // This style starts the test binary afresh for the child; a plain fork would inherit fonts
    // that are already loaded. The result comes back as the exit code, since the child shares no
    // memory with this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ReportWithoutFonts()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
