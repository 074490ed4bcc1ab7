#include "ExportFrames.h"

#include "zoetrel/ColourAdjust.h"

namespace zoetrel::cli {

TFrameAdapter::TFrameAdapter(int fileWidth, int fileHeight, int width, int height, double contrast, int brightness)
    : fileWidth_(fileWidth), fileHeight_(fileHeight), width_(width), height_(height) {
    AdjustedChannels(contrast, brightness, channel_);
    frame_.width = width;
    frame_.height = height;
    frame_.palette = &palette_;
}

const anim::TAnimFrame& TFrameAdapter::Adapt(const TFlicFrame& frame) {
    for (int i = 0; i < 256; ++i) {
        const TRGB& raw = frame.Palette[i];
        palette_[i] = {channel_[raw.red], channel_[raw.green], channel_[raw.blue]};
    }
    frame_.delayMs = static_cast<int>(frame.Delay);
    if (width_ == fileWidth_ && height_ == fileHeight_) {
        frame_.indices = frame.Pixels;
        frame_.firstChangedRow = frame.ChangedRows.First;
        frame_.changedRows = frame.ChangedRows.Count;
        return frame_;
    }
    Stretch(frame.Pixels);
    // A stretched row may come from any changed one: the writers find the change themselves.
    frame_.firstChangedRow = 0;
    frame_.changedRows = height_;
    return frame_;
}

// Nearest neighbour: every written pixel is one of the file's, so the indices stay exact.
void TFrameAdapter::Stretch(std::span<const std::uint8_t> pixels) {
    stretched_.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* from = pixels.data() + static_cast<std::size_t>(y) * fileHeight_ / height_ * fileWidth_;
        std::uint8_t* to = stretched_.data() + static_cast<std::size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) to[x] = from[static_cast<std::size_t>(x) * fileWidth_ / width_];
    }
    frame_.indices = stretched_;
}

}  // namespace zoetrel::cli
