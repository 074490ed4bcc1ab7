// The design-time look: in the form designer the component shows a captioned
// placeholder instead of playing. At run time only a paused run's picture is
// painted again.
#include "zoetrel/FlicPlayer.h"

#include "component/PlayerState.h"

namespace zoetrel {

void TZoetrel::Paint() {
    if (!ComponentState().Contains(zp::csDesigning)) {
        // A paused run holds its picture; a playing one shows the next soon enough.
        FState->Run.RequestRedraw();
        return;
    }
    zp::TCanvas& canvas = *Canvas();
    FSavedBrushColor = canvas.Brush.Color;
    canvas.Brush.Color = Color();
    canvas.FillRect(zp::Rect(0, 0, Width(), Height()));
    std::string caption = Caption();
    canvas.TextOut(Width() / 2 - canvas.TextWidth(caption) / 2, Height() / 2 - canvas.TextHeight(caption) / 2, caption);
    canvas.Brush.Color = zp::clBlack;
    canvas.FrameRect(zp::Rect(0, 0, Width(), Height()));
    canvas.Brush.Color = FSavedBrushColor;
}

void TZoetrel::CaptionSet(const std::string& value) {
    {
        std::lock_guard lock(FState->PropertyLock);
        FCaption = value;
    }
    if (ComponentState().Contains(zp::csDesigning)) Repaint();
}

}  // namespace zoetrel
