#include "FlicPicture.h"

#include <QImageIOHandler>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace zoetrel::qt {
namespace {

void ReleaseMemory(void* memory) { delete[] static_cast<uchar*>(memory); }

// Palettes compared as bytes, at the speed of a memory compare.
static_assert(sizeof(TRGB) == 3);
bool SamePalette(std::span<const TRGB, 256> a, const std::array<TRGB, 256>& b) {
    return std::memcmp(a.data(), b.data(), sizeof b) == 0;
}

}  // namespace

QImage::Format ImageFormatOf(TFlicPixels pixels) {
    switch (pixels) {
    case TFlicPixels::RGB555: return QImage::Format_RGB555;
    case TFlicPixels::RGB565: return QImage::Format_RGB16;
    case TFlicPixels::BGR24: return QImage::Format_BGR888;
    default: return QImage::Format_Indexed8;
    }
}

bool FlicPicture::WithinAllocationLimit(QSize size, QImage::Format format) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImage probe;
    return QImageIOHandler::allocateImage(size, format, &probe);
#else
    // Qt 5 has no allocation limit to keep.
    Q_UNUSED(size);
    Q_UNUSED(format);
    return true;
#endif
}

bool FlicPicture::Prepare(TFlicReader& reader) {
    if (!image_.isNull() && image_.isDetached()) return true;
    const TFlicPixels pixels = reader.Pixels();
    const int line = reader.Width() * BytesPerPixel(pixels);
    const std::size_t bytes = static_cast<std::size_t>(line) * static_cast<std::size_t>(reader.Height());
    std::unique_ptr<uchar[]> memory(new (std::nothrow) uchar[bytes]);
    if (!memory) return false;
    // Lines as the reader lays them out, with no padding: Qt takes any stride it is given.
    QImage image(memory.get(), reader.Width(), reader.Height(), line, ImageFormatOf(pixels), ReleaseMemory, memory.get());
    if (image.isNull()) return false;
    uchar* const at = memory.release();
    if (pixels == TFlicPixels::Indexed8) image.setColorTable(colours_);
    reader.DecodeInto({at, bytes});
    image_ = std::move(image);
    bits_ = at;
    return true;
}

void FlicPicture::Note(const TFlicFrame& frame) {
    // A seek says the palette changed whatever it holds: the table is made again only when it did.
    if (frame.Format == TFlicPixels::Indexed8 && frame.PaletteChanged && !SamePalette(frame.Palette, palette_)) {
        std::copy(frame.Palette.begin(), frame.Palette.end(), palette_.begin());
        for (int i = 0; i < 256; ++i) colours_[i] = qRgb(palette_[i].red, palette_[i].green, palette_[i].blue);
        image_.setColorTable(colours_);
    }
    // The pixels changed behind Qt's back: a writable access gives the image a
    // new cache key, so nothing keyed by the old one shows a stale picture
    // (a new colour table gives one too). Only this holds the image now, so
    // no copy is made. A frame that changes nothing keeps its picture's key.
    if (frame.ChangedRows.Count > 0) image_.bits();
    bits_ = image_.constBits();
}

}  // namespace zoetrel::qt
