// The Qt image handler on any bytes, driven as QImageReader and QMovie drive
// it: the header's options, every image, the loop back through the ring
// frame and a jump backwards, from a buffer and from a sequential device.
#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FlicHandler.h"

namespace {

// Hands its bytes out once, in order, as a pipe does.
class Pipe : public QIODevice {
public:
    explicit Pipe(const QByteArray& data) : data_(data) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min(max, qint64(data_.size()) - at_);
        std::memcpy(out, data_.constData() + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& data_;
    qint64 at_ = 0;
};

// Reads every line of an image, so that memory freed under it is seen.
void Touch(const QImage& image) {
    volatile uchar sink = 0;
    for (int y = 0; y < image.height(); ++y) sink = sink ^ image.constScanLine(y)[image.bytesPerLine() - 1];
}

void Drive(QIODevice& device) {
    device.open(QIODevice::ReadOnly);
    zoetrel::qt::FlicHandler handler;
    handler.setDevice(&device);
    if (!handler.canRead()) return;
    handler.option(QImageIOHandler::Size);
    handler.nextImageDelay();
    const int images = handler.imageCount();
    QImage image, held;
    for (int i = 0; i < images && handler.read(&image); ++i) {
        handler.currentImageNumber();
        if (i == 0) held = image;  // a host that keeps the first image
    }
    handler.loopCount();
    if (handler.jumpToImage(0)) handler.read(&image);
    if (handler.jumpToImage(images / 2)) handler.read(&image);
    handler.option(QImageIOHandler::Description);
    Touch(held);
}

}  // namespace

// A broken file's warning would be most of what the fuzzer prints.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("zoetrel.imageformats.flic.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    Drive(buffer);
    Pipe pipe(bytes);
    Drive(pipe);
    return 0;
}
