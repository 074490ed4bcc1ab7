// The picture handed to Qt, kept in step with the reader's: a frame's changed
// rows are copied into it (one copy when the rows are as wide as its lines),
// and its colour table is set only when the palette changed. An image the
// host still holds is detached by Qt itself, so it keeps what it showed.
#pragma once

#include <QImage>
#include <QVector>

#include "zoetrel/FlicReader.h"

namespace zoetrel::qt {

class FlicPicture {
public:
    // Through Qt's allocator, so that the host's allocation limit holds; false when refused.
    bool Allocate(QSize size);
    // A frame the reader gave: its changes are due in the next Image().
    void Note(const TFlicFrame& frame);
    // The last frame noted, as an 8-bit image with its colour table.
    const QImage& Image();

private:
    void CopyRows();

    QImage image_;
    QVector<QRgb> colours_ = QVector<QRgb>(256);
    const TFlicFrame* frame_ = nullptr;
    TRowBand due_;
    bool paletteDue_ = false;
};

}  // namespace zoetrel::qt
