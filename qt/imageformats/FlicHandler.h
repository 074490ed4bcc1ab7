// Reads FLIC animations (FLI, FLC and their CEL pictures) for QImageReader
// and QMovie: TFlicReader over the device, its pictures handed to Qt.
#pragma once

#include <QImageIOHandler>
#include <QString>

#include <memory>

#include "FlicPicture.h"

namespace zoetrel::qt {

class DeviceSource;

class FlicHandler : public QImageIOHandler {
public:
    FlicHandler();
    ~FlicHandler() override;

    // Whether the device starts with a FLIC header's magic, without consuming it.
    static bool CanRead(QIODevice* device);

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;
    int imageCount() const override;
    int loopCount() const override;
    int nextImageDelay() const override;
    int currentImageNumber() const override;
    bool jumpToNextImage() override;
    // A jump from the last image to the first is the file's own loop: its
    // ring frame turns the last picture into the first. Any other jump
    // decodes forward from the first image, or from the current one when
    // that is earlier.
    bool jumpToImage(int imageNumber) override;

private:
    // The reader, opened on first use; null when the file was refused.
    TFlicReader* Reader() const;
    void Open() const;
    void SetRecordReach() const;
    bool WithinAllocationLimit() const;
    // Memory for the reader's next picture.
    bool Prepare();
    // Takes the next image from the reader.
    bool Advance();
    bool Take(const TFlicFrame* frame);
    int NextImage() const { return ringNext_ ? 0 : next_; }
    // The image the picture holds; -1 before the first read.
    int ShownImage() const { return held_ ? next_ : next_ - 1; }
    bool AtEnd() const;
    bool Loops() const;
    bool Fail(const QString& reason) const;
    // The file is broken: everything fails from now on, and the reason is warned once.
    bool Break(const QString& reason) const;

    mutable std::unique_ptr<DeviceSource> source_;
    mutable std::unique_ptr<TFlicReader> reader_;
    mutable FlicPicture picture_;
    mutable bool opened_ = false;
    mutable bool broken_ = false;
    // Fixed once the reader is open, and asked on every read.
    mutable int frames_ = 0;
    mutable bool sequential_ = false;  // the device cannot go back
    mutable bool ringFrame_ = false;
    mutable QString failure_;
    int next_ = 0;           // the image the next read gives
    bool ringNext_ = false;  // it is the first, shown through the ring frame
    bool held_ = false;      // the reader holds it already (after a jump)
};

}  // namespace zoetrel::qt
