#include "FlicPicture.h"

#include <QImageIOHandler>

#include <algorithm>
#include <cstring>

namespace zoetrel::qt {
namespace {

TRowBand Union(TRowBand a, TRowBand b) {
    if (a.Count == 0) return b;
    if (b.Count == 0) return a;
    const int first = std::min(a.First, b.First);
    return {first, std::max(a.First + a.Count, b.First + b.Count) - first};
}

}  // namespace

bool FlicPicture::Allocate(QSize size) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QImageIOHandler::allocateImage(size, QImage::Format_Indexed8, &image_);
#else
    // Qt 5 has no allocation limit to keep.
    image_ = QImage(size, QImage::Format_Indexed8);
    return !image_.isNull();
#endif
}

void FlicPicture::Note(const TFlicFrame& frame) {
    frame_ = &frame;
    due_ = Union(due_, frame.ChangedRows);
    paletteDue_ = paletteDue_ || frame.PaletteChanged;
}

const QImage& FlicPicture::Image() {
    if (!frame_ || image_.isNull()) return image_;
    if (paletteDue_) {
        const std::span<const TRGB, 256> palette = frame_->Palette;
        for (int i = 0; i < 256; ++i) colours_[i] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
        image_.setColorTable(colours_);
        paletteDue_ = false;
    }
    if (due_.Count > 0) CopyRows();
    due_ = {};
    return image_;
}

void FlicPicture::CopyRows() {
    const auto width = static_cast<std::size_t>(image_.width());
    const std::uint8_t* from = frame_->Pixels.data() + static_cast<std::size_t>(due_.First) * width;
    if (static_cast<std::size_t>(image_.bytesPerLine()) == width) {
        std::memcpy(image_.scanLine(due_.First), from, static_cast<std::size_t>(due_.Count) * width);
        return;
    }
    for (int y = due_.First; y < due_.First + due_.Count; ++y, from += width) std::memcpy(image_.scanLine(y), from, width);
}

}  // namespace zoetrel::qt
