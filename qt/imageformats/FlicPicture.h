// The picture handed to Qt: an image over memory the reader decodes into, so
// that a read costs the decode alone. While the host still holds the last
// image, the reader goes on in new memory (the last picture copied there
// first) and the host's image keeps what it showed; its memory goes with it.
#pragma once

#include <QImage>
#include <QVector>

#include <array>

#include "zoetrel/FlicReader.h"

namespace zoetrel::qt {

// Indexed8 with a colour table; RGB555, RGB16 and BGR888 over a colour file's pixels as they are.
QImage::Format ImageFormatOf(TFlicPixels pixels);

class FlicPicture {
public:
    // Whether the host's allocation limit lets a picture of this size and format be made.
    static bool WithinAllocationLimit(QSize size, QImage::Format format);
    // Memory for the reader's next picture: the image's own while only this
    // holds it, else new memory. False when none can be had.
    bool Prepare(TFlicReader& reader);
    // A frame the reader gave, decoded into the prepared memory.
    void Note(const TFlicFrame& frame);
    const QImage& Image() const { return image_; }
    // The picture's pixels, null before the first; kept, since Qt's own
    // accessor is a call.
    const uchar* Bits() const { return bits_; }

private:
    QImage image_;
    const uchar* bits_ = nullptr;
    std::array<TRGB, 256> palette_{};  // the colour table's, as the file gave it
    QVector<QRgb> colours_ = QVector<QRgb>(256, qRgb(0, 0, 0));
};

}  // namespace zoetrel::qt
