// The placeholder the component paints in the form designer.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "zoetrel/FlicPlayer.h"

namespace {

using zoetrel::TZoetrel;

// Paints a form that holds one player and compares pixels of the form's surface, both in design
// mode and at run time. The fixture sets the control away from the form's corner, so that pixels
// just outside it can be checked as well, and At turns control coordinates into form coordinates.
// A new form is not in design mode: tests of the placeholder call SetDesigning first and then need
// a paint before they read pixels.
constexpr int kLeft = 12, kTop = 8;

// Exclusive edges make the width right - left, and a box of zero width, as for an empty caption,
// contains no pixel.
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class Designer : public ::testing::Test {
protected:
    Designer() : form_(nullptr) {
        // The 320 x 240 control at 12, 8 ends at 332, 248, which leaves a strip of background on
        // all four sides.
        form_.SetBounds(0, 0, 400, 300);
        player_ = new TZoetrel(&form_);  // owned by the form
        player_->SetBounds(kLeft, kTop, 320, 240);
    }

    std::uint32_t At(int x, int y) { return form_.Surface()->Pixel(kLeft + x, kTop + y); }
    // Read from the control at each call, so it follows a colour set in the middle of a test.
    std::uint32_t Fill() const { return zp::ColorToPixel(player_->Color()); }
    std::uint32_t FormBackground() const { return zp::ColorToPixel(form_.Color()); }

    // Where Paint puts the caption's cell, by its own formula.
    Box CaptionBox() {
        std::string caption = player_->Caption();
        int width = player_->Canvas()->TextWidth(caption), height = player_->Canvas()->TextHeight(caption);
        // Each half is rounded down by itself: a text of 51 in a width of 320 starts at 160 - 25 =
        // 135, where (320 - 51) / 2 would give 134. For a text wider than the control x is
        // negative.
        int x = player_->Width() / 2 - width / 2, y = player_->Height() / 2 - height / 2;
        return {x, y, x + width, y + height};
    }

    // Pixels inside the border that differ from the fill: all within `box`,
    // and how many there are.
    int CountInkExpectingWithin(const Box& box) {
        int ink = 0;
        // Starts at 1 and stops one short, because the black border also differs from the fill and
        // would count as ink.
        for (int y = 1; y < player_->Height() - 1; ++y)
            for (int x = 1; x < player_->Width() - 1; ++x) {
                if (At(x, y) == Fill()) continue;
                ++ink;
                EXPECT_TRUE(box.Contains(x, y)) << "ink at " << x << "," << y << " outside the caption cell";
            }
        return ink;
    }

    // Compares the whole pixel value with 0. ASSERT stops at the first wrong pixel instead of
    // reporting the entire edge.
    void ExpectBlackBorder() {
        for (int x = 0; x < player_->Width(); ++x) {
            ASSERT_EQ(At(x, 0), 0u) << "top, x " << x;
            ASSERT_EQ(At(x, player_->Height() - 1), 0u) << "bottom, x " << x;
        }
        for (int y = 0; y < player_->Height(); ++y) {
            ASSERT_EQ(At(0, y), 0u) << "left, y " << y;
            ASSERT_EQ(At(player_->Width() - 1, y), 0u) << "right, y " << y;
        }
    }

    zp::TForm form_;
    TZoetrel* player_;
};

TEST_F(Designer, NewComponentShowsCaptionCentredInScrollBarColourWithBlackBorder) {
    form_.SetDesigning(true);
    form_.Repaint();
    ASSERT_EQ(player_->Width(), 320);
    ASSERT_EQ(player_->Height(), 240);
    EXPECT_EQ(player_->Color(), zp::clScrollBar);
    EXPECT_EQ(player_->Caption(), "Zoetrel");
    ExpectBlackBorder();
    EXPECT_EQ(At(1, 1), zp::ColorToPixel(zp::clScrollBar));
    EXPECT_GT(CountInkExpectingWithin(CaptionBox()), 20) << "the caption is drawn";
    // The border is the control's edge, not beyond it.
    EXPECT_EQ(form_.Surface()->Pixel(kLeft - 1, kTop - 1), FormBackground());
    // Right and bottom are exclusive, so this is the first pixel diagonally past the control's
    // last one.
    EXPECT_EQ(form_.Surface()->Pixel(kLeft + 320, kTop + 240), FormBackground());
}

struct LookCase {
    const char* name;
    int width, height;
    zp::TColor color;
    const char* caption;
};
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

// Designer is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class PlaceholderLook : public Designer, public ::testing::WithParamInterface<LookCase> {};

TEST_P(PlaceholderLook, FillsWithColorAndKeepsTheCaptionInItsCell) {
    const LookCase& c = GetParam();
    player_->SetBounds(kLeft, kTop, c.width, c.height);
    player_->Color(c.color);
    player_->Caption(c.caption);
    form_.SetDesigning(true);
    form_.Repaint();
    ExpectBlackBorder();
    int ink = CountInkExpectingWithin(CaptionBox());
    // An empty caption must leave the inside as pure fill; any other must show ink even where most
    // of it is clipped away.
    if (*c.caption) EXPECT_GT(ink, 0);
    else EXPECT_EQ(ink, 0);
    // A caption wider than the control is clipped to it.
    for (int x = 0; x < 400; ++x) EXPECT_EQ(form_.Surface()->Pixel(x, kTop + c.height), FormBackground());
}

// OddSizes tries the rounding in the centring formula, and CaptionWiderThanControl a cell that
// starts left of the control.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceholderLook,
                         ::testing::Values(LookCase{"OddSizes", 321, 241, zp::clLime, "Zoetrel"},
                                           LookCase{"WhiteLongCaption", 320, 240, zp::clWhite, "A longer caption, 2"},
                                           LookCase{"EmptyCaption", 100, 50, zp::clBlue, ""},
                                           LookCase{"CaptionWiderThanControl", 30, 12, zp::clWhite,
                                                    "far too long for the box"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Designer, PaintRestoresTheBrushColour) {
    form_.SetDesigning(true);
    // A colour unlike the control's own, so that both a brush left changed and a fill made with
    // the found brush would show.
    player_->Canvas()->Brush.Color = zp::clRed;
    player_->Repaint();
    EXPECT_EQ(player_->Canvas()->Brush.Color, zp::clRed);
    EXPECT_EQ(At(1, 1), Fill()) << "the fill is the control's Color, not the brush it found";
}

TEST_F(Designer, CaptionChangeRepaintsAtOnceInDesignMode) {
    form_.SetDesigning(true);
    form_.Repaint();
    // Has to be taken before the caption changes, since the box is worked out from the current
    // text.
    Box before = CaptionBox();
    player_->Caption("Another, much wider caption");
    Box after = CaptionBox();
    // The strip searched below runs from after.left to before.left; without this it could be empty
    // and prove nothing.
    ASSERT_LT(after.left, before.left);
    int ink = CountInkExpectingWithin(after);
    EXPECT_GT(ink, 0);
    bool inkOutsideOldBox = false;
    for (int y = after.top; y < after.bottom; ++y)
        for (int x = after.left; x < before.left; ++x) inkOutsideOldBox |= At(x, y) != Fill();
    EXPECT_TRUE(inkOutsideOldBox) << "the new caption is on screen without another paint";
}

// SetDesigning is not called here. The whole form is recorded, not just the control, so a stray
// pixel anywhere after the caption change fails the test.
TEST_F(Designer, AtRunTimePaintDrawsNothingAndCaptionChangesNothing) {
    form_.Repaint();
    std::vector<std::uint32_t> before;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) before.push_back(form_.Surface()->Pixel(x, y));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(At(x, y), FormBackground()) << x << "," << y;

    player_->Caption("Changed at run time");
    player_->Repaint();
    // Walks the pixels in the order they were stored, row by row, so one running index is enough.
    std::size_t i = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(form_.Surface()->Pixel(x, y), before[i++]) << x << "," << y;
    EXPECT_EQ(player_->Caption(), "Changed at run time");
}

}  // namespace
