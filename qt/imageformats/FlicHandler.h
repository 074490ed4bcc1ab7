// Reads FLIC animations (FLI, FLC and their CEL pictures) for QImageReader
// and QMovie, one frame record at a time.
#pragma once

#include <QImageIOHandler>

#include <memory>

namespace zoetrel::qt {

class FlicAnimation;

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
    // The animation, its header read on first use.
    FlicAnimation& Flic() const;
    bool Report(bool done) const;

    mutable std::unique_ptr<FlicAnimation> animation_;
    mutable bool reported_ = false;
};

}  // namespace zoetrel::qt
