/*
 * Turns each frame of the reader into the picture the writers take, reusing one TAnimFrame and its
 * buffers. Indexed frames keep their indices and get an adjusted palette; colour frames become
 * RGB, and Fit scales either kind to the output size. Colour frames build on the rows rgb_ holds
 * from earlier calls, so an adapter must see the frames in order, with none skipped.
 */
#include "ExportFrames.h"

#include <algorithm>

#include "zoetrel/ColourAdjust.h"

namespace zoetrel::cli {

TFrameAdapter::TFrameAdapter(int fileWidth, int fileHeight, int width, int height, double contrast, int brightness)
    : fileWidth_(fileWidth), fileHeight_(fileHeight), width_(width), height_(height) {
    AdjustedChannels(contrast, brightness, channel_);
    frame_.width = width;
    frame_.height = height;
}

const anim::TAnimFrame& TFrameAdapter::Adapt(const TFlicFrame& frame) {
    frame_.delayMs = static_cast<int>(frame.Delay);
    const bool stretched = width_ != fileWidth_ || height_ != fileHeight_;
    // A stretched row may come from any changed one: the writers find the change themselves.
    frame_.firstChangedRow = stretched ? 0 : frame.ChangedRows.First;
    frame_.changedRows = stretched ? height_ : frame.ChangedRows.Count;
    if (frame.Format != TFlicPixels::Indexed8) {
        frame_.indices = {};
        frame_.palette = nullptr;
        frame_.rgb = Fit(AdjustedRgb(frame), 3);
        return frame_;
    }
    // Rebuilt for every frame, since the palette comes with the frame; adjusting it here leaves
    // the indices untouched.
    for (int i = 0; i < 256; ++i) {
        const TRGB& raw = frame.Palette[i];
        palette_[i] = {channel_[raw.red], channel_[raw.green], channel_[raw.blue]};
    }
    frame_.palette = &palette_;
    frame_.indices = Fit(frame.Pixels, 1);
    return frame_;
}

// Only the rows the frame changed are converted: the others hold the
// colours the frames before left there.
std::span<const std::uint8_t> TFrameAdapter::AdjustedRgb(const TFlicFrame& frame) {
    const std::size_t rowPixels = static_cast<std::size_t>(fileWidth_);
    // Pixels, not bytes: for width 320 and changed rows 10 and 11, first is 3200 and count 640, so
    // the loop below reads 2560 bytes of rgba_ and writes rgb_ from byte 9600.
    const std::size_t first = static_cast<std::size_t>(frame.ChangedRows.First) * rowPixels;
    const std::size_t count = static_cast<std::size_t>(frame.ChangedRows.Count) * rowPixels;
    // The size is the same on each call, so after the first one this keeps the old rows.
    rgb_.resize(rowPixels * static_cast<std::size_t>(fileHeight_) * 3);
    TFlicFrame changed = frame;
    changed.Pixels = frame.Pixels.subspan(first * BytesPerPixel(frame.Format), count * BytesPerPixel(frame.Format));
    rgba_.resize(count * 4);
    ToRGBA(changed, rgba_);
    for (std::size_t from = 0, to = first * 3; from < rgba_.size(); from += 4, to += 3)
        for (int c = 0; c < 3; ++c) rgb_[to + c] = channel_[rgba_[from + c]];
    return rgb_;
}

// Nearest neighbour: every written pixel is one of the file's, so indices and colours stay exact.
std::span<const std::uint8_t> TFrameAdapter::Fit(std::span<const std::uint8_t> pixels, int bytes) {
    if (width_ == fileWidth_ && height_ == fileHeight_) return pixels;
    stretched_.resize(static_cast<std::size_t>(width_) * height_ * bytes);
    for (int y = 0; y < height_; ++y) {
        // Multiplies before dividing: from 200 rows to 400, y = 3 reads row 1 and y = 399 row 199.
        // Dividing first would give row 0 throughout; the result stays below fileHeight_.
        const std::uint8_t* from = pixels.data() + static_cast<std::size_t>(y) * fileHeight_ / height_ * fileWidth_ * bytes;
        std::uint8_t* to = stretched_.data() + static_cast<std::size_t>(y) * width_ * bytes;
        for (int x = 0; x < width_; ++x, to += bytes) {
            const std::uint8_t* pixel = from + static_cast<std::size_t>(x) * fileWidth_ / width_ * bytes;
            std::copy(pixel, pixel + bytes, to);
        }
    }
    return stretched_;
}

}  // namespace zoetrel::cli
