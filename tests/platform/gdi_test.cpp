// GDI-style objects: counting and refusals, palettes, DIB sections, and blits
// that land where the control sits on its form's surface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/Probes.h"
#include "platform/ui/Forms.h"
#include "platform/graphics/Graphics.h"

namespace {

// SelectObject and DeleteObject take the general handle type, so these overloads keep the
// conversion out of the tests.
zp::HGDIOBJ Obj(zp::HBITMAP b) { return zp::AsObject(b); }
zp::HGDIOBJ Obj(zp::HPALETTE p) { return zp::AsObject(p); }

// Colour i is (i, 255 - i, i / 2): every index has its own pixel.
std::uint32_t IndexPixel(int i) {
    // The surface format is 0xRRGGBB. Index 7 gives (7, 248, 3), which is 0x07F803. No index gives
    // 0, since red is 0 only for index 0, where green is 255; a painted pixel therefore can't be
    // mistaken for the black background.
    return (static_cast<std::uint32_t>(i) << 16) | (static_cast<std::uint32_t>(255 - i) << 8) | static_cast<std::uint32_t>(i / 2);
}

std::unique_ptr<zp::BITMAPINFO> DibInfo(int width, int height) {
    auto info = std::make_unique<zp::BITMAPINFO>();
    std::memset(info.get(), 0, sizeof(zp::BITMAPINFO));
    // The negated height asks for top-down rows, so row 0 comes first in memory. Callers that want
    // bottom-up rows set a positive biHeight afterwards.
    info->bmiHeader = {40, width, -height, 1, 8, zp::BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i)
        info->bmiColors[i] = {static_cast<std::uint8_t>(i / 2), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), 0};
    return info;
}

// A memory context holding a top-down DIB whose pixel (x, y) is index (x + 3y) % 256.
struct TDib {
    // The order matters: the DIB must exist before it can be selected, and CreateDIBSection sets
    // bits, which the loop then writes through. Rows are padded to a multiple of 4 bytes, so the
    // loop steps by stride and not by w: a width of 321 gives 324.
    TDib(int width, int height) : w(width), h(height) {
        dc = zp::CreateCompatibleDC(nullptr);
        dib = zp::CreateDIBSection(dc, DibInfo(w, h).get(), zp::DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = zp::SelectObject(dc, Obj(dib));
        stride = (w + 3) / 4 * 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bits[y * stride + x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
    }
    ~TDib() {
        // A bitmap that is still selected is refused by DeleteObject, so the old one goes back
        // first. Otherwise the DIB would stay alive and be counted as a live object.
        zp::SelectObject(dc, old);
        zp::DeleteObject(Obj(dib));
        zp::DeleteDC(dc);
    }
    // Uses the same formula as the constructor's fill, so tests can work out the expected index
    // from a source position: (3, 3) gives 3 + 9 = 12.
    static int Index(int x, int y) { return (x + 3 * y) % 256; }
    int w, h, stride;
    zp::HDC dc;
    zp::HBITMAP dib;
    zp::HGDIOBJ old;
    std::uint8_t* bits = nullptr;
};

class TPicture : public zp::TGraphicControl {
public:
    using zp::TGraphicControl::TGraphicControl;
};

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<zp::TForm>(nullptr);
        // The form is painted black, so an untouched surface pixel reads 0. The control covers x
        // 20 to 49 and y 10 to 34 of it, which is why tests add 20 and 10 to get from control to
        // surface coordinates.
        form_->SetBounds(0, 0, 100, 80);
        form_->Color(zp::clBlack);
        form_->Repaint();
        control_ = new TPicture(form_.get());
        control_->SetBounds(20, 10, 30, 25);
    }
    // Asks the form again on each use, so tests that resize the form don't hold on to an earlier
    // surface.
    zp::TSurface& Surface() { return *form_->Surface(); }

    std::unique_ptr<zp::TForm> form_;
    TPicture* control_ = nullptr;
};

TEST(GdiObjects, CountsReturnToZeroAndSelectedObjectsAreNotDeleted) {
    // Counts are compared with this starting point and not with zero, so objects alive before the
    // test don't matter.
    const zp::TGdiCounts start = zp::LiveGdiObjects();
    zp::HDC dc = zp::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    zp::HBITMAP dib = zp::CreateDIBSection(dc, DibInfo(4, 4).get(), zp::DIB_RGB_COLORS, &bits, nullptr, 0);
    // The version, 256 entries, and a zeroed table. RealizePalette later reports the same 256.
    zp::LOGPALETTE log{0x300, 256, {}};
    zp::HPALETTE palette = zp::CreatePalette(&log);
    ASSERT_TRUE(dc && dib && palette && bits);
    EXPECT_EQ(zp::LiveGdiObjects().contexts, start.contexts + 1);
    EXPECT_EQ(zp::LiveGdiObjects().bitmaps, start.bitmaps + 1);
    EXPECT_EQ(zp::LiveGdiObjects().palettes, start.palettes + 1);

    // Selecting returns what was selected before. Both previous handles are kept, because putting
    // them back is what makes the DIB and the palette deletable again.
    zp::HGDIOBJ stockBitmap = zp::SelectObject(dc, Obj(dib));
    zp::HPALETTE stockPalette = zp::SelectPalette(dc, palette, false);
    ASSERT_TRUE(stockBitmap && stockPalette);
    EXPECT_EQ(zp::CurrentBitmap(dc), dib);
    EXPECT_EQ(zp::RealizePalette(dc), 256u);
    EXPECT_FALSE(zp::DeleteObject(Obj(dib))) << "still selected";
    EXPECT_FALSE(zp::DeleteObject(Obj(palette))) << "still selected";
    EXPECT_EQ(zp::SelectPalette(dc, stockPalette, false), palette) << "the previous palette comes back";
    EXPECT_EQ(zp::SelectObject(dc, stockBitmap), Obj(dib));
    // The context's own initial bitmap and palette are refused even though they are no longer
    // needed, and the refusals must not disturb the final count.
    EXPECT_FALSE(zp::DeleteObject(stockBitmap)) << "stock objects are never deleted";
    EXPECT_FALSE(zp::DeleteObject(Obj(stockPalette)));
    EXPECT_TRUE(zp::DeleteObject(Obj(dib)));
    EXPECT_TRUE(zp::DeleteObject(Obj(palette)));
    EXPECT_FALSE(zp::DeleteObject(Obj(palette))) << "a stale handle is refused";
    EXPECT_TRUE(zp::DeleteDC(dc));
    EXPECT_FALSE(zp::DeleteDC(dc));
    EXPECT_EQ(zp::LiveGdiObjects().Total(), start.Total());
}

TEST(GdiObjects, DeletingAContextReleasesItsSelections) {
    const int start = zp::LiveGdiObjects().Total();
    zp::HDC dc = zp::CreateCompatibleDC(nullptr);
    zp::LOGPALETTE log{0x300, 16, {}};
    zp::HPALETTE palette = zp::CreatePalette(&log);
    // The previous palette is deliberately dropped: here deleting the context has to release the
    // selection, not the caller.
    zp::SelectPalette(dc, palette, false);
    EXPECT_TRUE(zp::DeleteDC(dc));
    EXPECT_TRUE(zp::DeleteObject(Obj(palette))) << "no longer selected anywhere";
    EXPECT_EQ(zp::LiveGdiObjects().Total(), start);
}

TEST(GdiObjects, OnlyEightAndThirtyTwoBitUncompressedDibsAreMade) {
    struct Case {
        const char* what;
        int width, height, bits;
        std::uint32_t compression;
    };
    // The two large cases both come to 2^32 bytes: 65536 * 65536 * 1 and 32768 * 32768 * 4.
    // Computed in 32 bits, either size would wrap to 0 and look harmless.
    for (Case c : {Case{"24-bit", 4, 4, 24, zp::BI_RGB}, Case{"compressed", 4, 4, 8, 1}, Case{"no width", 0, 4, 8, zp::BI_RGB},
                   Case{"no height", 4, 0, 8, zp::BI_RGB}, Case{"4 GiB", 65536, 65536, 8, zp::BI_RGB},
                   Case{"32-bit, 4 GiB", 32768, 32768, 32, zp::BI_RGB}}) {
        auto info = DibInfo(c.width, c.height);
        info->bmiHeader.biBitCount = static_cast<std::uint16_t>(c.bits);
        info->bmiHeader.biCompression = c.compression;
        // Starts as a non-null pointer, so the later check proves that a refused call writes null
        // and does not merely leave the variable alone.
        void* bits = &info;
        EXPECT_EQ(zp::CreateDIBSection(nullptr, info.get(), zp::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
}

TEST_F(GdiTest, ABlitLandsAtTheControlAndIsClippedToIt) {
    TDib dib(40, 40);  // larger than the control: the excess must not spill
    ASSERT_TRUE(zp::BitBlt(control_->Canvas()->Handle(), 0, 0, 40, 40, dib.dc, 0, 0, zp::SRCCOPY));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            // The 40 x 40 blit is cut to the control's 30 x 25. The whole form surface is scanned,
            // so a spill on any side is caught as a pixel that isn't 0.
            const bool inside = x >= 20 && x < 50 && y >= 10 && y < 35;
            const std::uint32_t expected = inside ? IndexPixel(TDib::Index(x - 20, y - 10)) : 0;
            ASSERT_EQ(Surface().Pixel(x, y), expected) << x << "," << y;
        }
    // The canvas reads in control coordinates: its (0, 0) is surface pixel (20, 10).
    EXPECT_EQ(control_->Canvas()->Pixel(0, 0), IndexPixel(0));
}

TEST_F(GdiTest, AStretchToTwiceTheSizeDoublesEveryPixel) {
    // Both are enlarged, as the blit is clipped to the control and the control has to fit on the
    // form's surface.
    form_->SetBounds(0, 0, 640, 400);
    control_->SetBounds(0, 0, 640, 400);
    TDib dib(320, 200);
    ASSERT_TRUE(zp::StretchBlt(control_->Canvas()->Handle(), 0, 0, 640, 400, dib.dc, 0, 0, 320, 200, zp::SRCCOPY));
    // Halving with integer division maps each source pixel to a 2 x 2 block: x 0 and 1 read column
    // 0, x 2 and 3 read column 1.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(Surface().Pixel(x, y), IndexPixel(TDib::Index(x / 2, y / 2))) << x << "," << y;
}

TEST_F(GdiTest, TheColourTableDecidesAndTheDestinationPaletteDoesNot) {
    // Two pixels in one row, holding indexes 0 and 1.
    TDib dib(2, 1);
    zp::LOGPALETTE log{0x300, 256, {}};
    zp::HPALETTE palette = zp::CreatePalette(&log);  // all black: must change nothing
    zp::HPALETTE previous = zp::SelectPalette(control_->Canvas()->Handle(), palette, false);
    // An RGBQUAD stores blue first, so the third value is red.
    const zp::RGBQUAD red{0, 0, 255, 0};
    // Changes index 1 only, so the first pixel keeps its old colour and the second turns red.
    EXPECT_EQ(zp::SetDIBColorTable(dib.dc, 1, 1, &red), 1u);
    // Starting at entry 255 leaves room for one of the five requested. The source is a single
    // RGBQUAD, so the clipping must also limit what is read from it.
    EXPECT_EQ(zp::SetDIBColorTable(dib.dc, 255, 5, &red), 1u) << "clipped to the table";
    zp::BitBlt(control_->Canvas()->Handle(), 0, 0, 2, 1, dib.dc, 0, 0, zp::SRCCOPY);
    EXPECT_EQ(Surface().Pixel(20, 10), IndexPixel(0));
    EXPECT_EQ(Surface().Pixel(21, 10), 0xFF0000u);
    // The palette must be deselected before it can be deleted.
    zp::SelectPalette(control_->Canvas()->Handle(), previous, false);
    zp::DeleteObject(Obj(palette));
}

// Pixel (x, y) of the 32-bit test pictures; the top byte is set, and never shown.
std::uint32_t WordPixel(int x, int y) { return 0xAB000000u | static_cast<std::uint32_t>(x * 0x10305 + y * 0x40000 + 7); }

struct TWordBlit {
    const char* name;
    // Size of the destination, placed at the control's (0, 0).
    int width, height;               // on the control
    // May reach past the DIB's edges; the pixels that would come from there stay unpainted.
    int sx, sy, sWidth, sHeight;     // in the DIB
    // Sets the sign of biHeight and the order in which the test stores its rows; the expected
    // picture is the same either way.
    bool bottomUp;
};

// 32-bit DIBs are copied as they are, 1:1 or stretched nearest-neighbour,
// from either row order, within the control and the DIB.
TEST_F(GdiTest, ThirtyTwoBitDibsAreCopiedWithoutTheirTopByte) {
    constexpr int kW = 9, kH = 6;
    for (const TWordBlit& c : {TWordBlit{"copied", kW, kH, 0, 0, kW, kH, false}, TWordBlit{"offset", 30, 25, 3, 2, 30, 25, false},
                               TWordBlit{"bottomUp", kW, kH, 0, 0, kW, kH, true}, TWordBlit{"stretchedUp", 27, 13, 0, 0, kW, kH, false},
                               TWordBlit{"stretchedDown", 5, 4, 1, 0, 8, kH, true}}) {
        // Back to black, so pixels left by the previous case can't satisfy this one.
        form_->Repaint();
        auto info = DibInfo(kW, kH);
        info->bmiHeader.biHeight = c.bottomUp ? kH : -kH;
        info->bmiHeader.biBitCount = 32;
        const zp::HDC dc = zp::CreateCompatibleDC(nullptr);
        std::uint8_t* bits = nullptr;
        const zp::HBITMAP dib = zp::CreateDIBSection(dc, info.get(), zp::DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        ASSERT_TRUE(dib && bits) << c.name;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint32_t word = WordPixel(x, y);
                // Picture row y is stored as row kH - 1 - y when the DIB is bottom-up, so row 0
                // goes last. Rows of 9 four-byte pixels take 36 bytes, already a multiple of 4, so
                // no padding is needed.
                std::memcpy(bits + ((c.bottomUp ? kH - 1 - y : y) * kW + x) * 4, &word, 4);
            }
        const zp::HGDIOBJ old = zp::SelectObject(dc, Obj(dib));
        ASSERT_TRUE(zp::StretchBlt(control_->Canvas()->Handle(), 0, 0, c.width, c.height, dc, c.sx, c.sy, c.sWidth, c.sHeight,
                                   zp::SRCCOPY));
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 30; ++x) {
                // Integer division rounds down to the nearest-neighbour source. For
                // "stretchedDown", x = 4 reads column 1 + 4 * 8 / 5 = 7, and y = 3 reads row 3 * 6
                // / 4 = 4.
                const int sx = c.sx + x * c.sWidth / c.width, sy = c.sy + y * c.sHeight / c.height;
                // In the "offset" case the source starts at (3, 2) of a 9 x 6 DIB, so only x < 6
                // and y < 4 are painted; the rest of the control must stay black.
                const bool shown = x < c.width && y < c.height && sx < kW && sy < kH;
                ASSERT_EQ(Surface().Pixel(20 + x, 10 + y), shown ? WordPixel(sx, sy) & 0xFFFFFFu : 0u) << c.name << " " << x << "," << y;
            }
        EXPECT_EQ(zp::SetDIBColorTable(dc, 0, 1, info->bmiColors), 0u) << "a 32-bit DIB has no colour table";
        zp::SelectObject(dc, old);
        zp::DeleteObject(Obj(dib));
        zp::DeleteDC(dc);
    }
}

TEST_F(GdiTest, BlitsOutsideTheSourceOrWithBadArgumentsChangeNothing) {
    TDib dib(4, 4);
    const zp::HDC canvas = control_->Canvas()->Handle();
    // Source rectangle partly outside the DIB: only the part inside is copied.
    ASSERT_TRUE(zp::BitBlt(canvas, 0, 0, 4, 4, dib.dc, 2, 2, zp::SRCCOPY));
    // Control pixel (1, 1) takes source (3, 3), the last one in the DIB. The next check, at
    // control column 2, would need source column 4, which doesn't exist.
    EXPECT_EQ(Surface().Pixel(21, 11), IndexPixel(TDib::Index(3, 3)));
    EXPECT_EQ(Surface().Pixel(22, 10), 0u);
    EXPECT_FALSE(zp::BitBlt(canvas, 0, 0, 4, 4, dib.dc, 0, 0, 0x00EE0086)) << "only SRCCOPY";
    EXPECT_FALSE(zp::StretchBlt(canvas, 0, 0, -4, 4, dib.dc, 0, 0, 4, 4, zp::SRCCOPY));
    // Position plus size is beyond a 32-bit int here, so the clipping must not overflow. Having
    // nothing left to draw still counts as success.
    EXPECT_TRUE(zp::BitBlt(canvas, 2147483000, 2147483000, 2147483647, 2147483647, dib.dc, 0, 0, zp::SRCCOPY));
    // The destination's right edge is -2147483647 + 2147483647 = 0, just short of the control's
    // first column.
    EXPECT_TRUE(zp::StretchBlt(canvas, -2147483647, 0, 2147483647, 2, dib.dc, 0, 0, 4, 4, zp::SRCCOPY));
    zp::HDC empty = zp::CreateCompatibleDC(nullptr);
    EXPECT_FALSE(zp::BitBlt(canvas, 0, 0, 4, 4, empty, 0, 0, zp::SRCCOPY)) << "no DIB selected";
    zp::DeleteDC(empty);
    // The handle is stale now, and must fail in the same way as a context without a DIB.
    EXPECT_FALSE(zp::BitBlt(canvas, 0, 0, 4, 4, empty, 0, 0, zp::SRCCOPY)) << "a deleted context";
}

// The blit reads the second row from byte 324: rows of width 321 are padded.
TEST_F(GdiTest, DibRowsOfWidth321Are324BytesApart) {
    form_->SetBounds(0, 0, 321, 2);
    control_->SetBounds(0, 0, 321, 2);
    TDib dib(321, 2);
    // Clears both rows with their padding, replacing the fixture pattern with index 0.
    std::memset(dib.bits, 0, 2 * 324);
    dib.bits[324] = 7;
    // With rows wrongly taken as 321 bytes apart, this 9 would appear as the first pixel of the
    // second row.
    dib.bits[321] = 9;  // padding: never shown
    zp::BitBlt(control_->Canvas()->Handle(), 0, 0, 321, 2, dib.dc, 0, 0, zp::SRCCOPY);
    EXPECT_EQ(Surface().Pixel(0, 1), IndexPixel(7));
    EXPECT_EQ(Surface().Pixel(1, 1), IndexPixel(0));
}

TEST_F(GdiTest, SystemPaletteUseIsKept) {
    const zp::HDC canvas = control_->Canvas()->Handle();
    EXPECT_EQ(zp::GetSystemPaletteUse(canvas), zp::SYSPAL_STATIC);
    EXPECT_EQ(zp::SetSystemPaletteUse(canvas, zp::SYSPAL_NOSTATIC), zp::SYSPAL_STATIC);
    EXPECT_EQ(zp::GetSystemPaletteUse(canvas), zp::SYSPAL_NOSTATIC);
    // An unknown value is refused and changes nothing: the next call still reports SYSPAL_NOSTATIC
    // as the previous setting, and puts the static one back.
    EXPECT_EQ(zp::SetSystemPaletteUse(canvas, 99), zp::SYSPAL_ERROR);
    EXPECT_EQ(zp::SetSystemPaletteUse(canvas, zp::SYSPAL_STATIC), zp::SYSPAL_NOSTATIC);
}

TEST_F(GdiTest, CanvasDrawingFollowsTheControl) {
    zp::TCanvas& canvas = *control_->Canvas();
    canvas.Brush.Color = zp::clRed;
    canvas.FillRect(zp::Rect(-5, -5, 100, 100));  // clipped to the control
    canvas.Brush.Color = zp::clBlue;
    // The frame lies inside the rectangle and is one pixel wide. Right and bottom are exclusive,
    // so its last corner is control pixel (29, 24), or surface (49, 34), while (21, 11) keeps the
    // red fill.
    canvas.FrameRect(zp::Rect(0, 0, 30, 25));
    EXPECT_EQ(Surface().Pixel(19, 10), 0u);
    EXPECT_EQ(Surface().Pixel(20, 10), 0x0000FFu);
    EXPECT_EQ(Surface().Pixel(49, 34), 0x0000FFu);
    EXPECT_EQ(Surface().Pixel(21, 11), 0xFF0000u);
    EXPECT_EQ(Surface().Pixel(50, 20), 0u);
    EXPECT_EQ(Surface().Pixel(30, 35), 0u);
    control_->Left(60);  // moved: the same canvas now draws there
    // The brush is still blue from the frame. Control (0, 0) is now surface (60, 10), so the
    // canvas must look up the control's position when drawing and not remember the old one.
    canvas.FillRect(zp::Rect(0, 0, 1, 1));
    EXPECT_EQ(Surface().Pixel(60, 10), 0x0000FFu);
    EXPECT_EQ(canvas.Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(canvas.Pixel(-1, 0), 0u) << "outside the control reads nothing";
}

TEST(Colors, SystemColoursResolveToTheirRgbValues) {
    struct Case {
        zp::TColor color;
        zp::TColor rgb;
    };
    // A TColor is 0xBBGGRR, so clRed is 0x0000FF. The last case is a system colour number without
    // an entry, which resolves to black.
    for (Case c : {Case{zp::clScrollBar, 0xC8C8C8}, Case{zp::clBtnFace, 0xF0F0F0}, Case{zp::clWindow, 0xFFFFFF},
                   Case{zp::clWindowText, 0x000000}, Case{zp::clRed, 0x0000FF}, Case{zp::TColor(0x80000000u | 200), 0}})
        EXPECT_EQ(zp::ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    EXPECT_EQ(zp::ColorToPixel(zp::clRed), 0xFF0000u);
    // Red and blue change places on the way to a surface pixel: 0x12 is the blue byte of the
    // TColor and ends up lowest.
    EXPECT_EQ(zp::ColorToPixel(0x123456), 0x563412u);
}

}  // namespace
