#include "FlicHandler.h"

#include <QFileDevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include "FlicAnimation.h"
#include "codec/ByteCursor.h"

namespace zoetrel::qt {
namespace {

Q_LOGGING_CATEGORY(lcFlic, "zoetrel.imageformats.flic")

// The magic sits after the header's 32-bit size field.
constexpr qint64 kMagicEnd = 6;

QString DeviceName(QIODevice* device) {
    auto* file = qobject_cast<QFileDevice*>(device);
    return file && !file->fileName().isEmpty() ? file->fileName() : QStringLiteral("FLIC data");
}

}  // namespace

FlicHandler::FlicHandler() = default;
FlicHandler::~FlicHandler() = default;

bool FlicHandler::CanRead(QIODevice* device) {
    if (!device) return false;
    const QByteArray start = device->peek(kMagicEnd);
    if (start.size() < kMagicEnd) return false;
    const std::uint16_t magic = codec::LoadU16(reinterpret_cast<const std::uint8_t*>(start.constData()) + 4);
    return magic == FLI_MAGIC || magic == FLC_MAGIC;
}

FlicAnimation& FlicHandler::Flic() const {
    if (!animation_) {
        animation_ = std::make_unique<FlicAnimation>(device());
        Report(animation_->Start());
    }
    return *animation_;
}

// A broken file is named with its reason once, where Qt's own handlers warn too.
bool FlicHandler::Report(bool done) const {
    if (!done && animation_->Broken() && !reported_) {
        reported_ = true;
        qCWarning(lcFlic).noquote() << DeviceName(device()) + QStringLiteral(": ") + animation_->Failure();
    }
    return done;
}

bool FlicHandler::canRead() const {
    if (!animation_ && !CanRead(device())) return false;
    const FlicAnimation& animation = Flic();
    setFormat(animation.Flc() ? "flc" : "fli");
    return !animation.Broken() && !animation.AtEnd();
}

bool FlicHandler::read(QImage* image) {
    FlicAnimation& animation = Flic();
    if (!Report(animation.DecodeNext())) return false;
    *image = animation.Picture();
    return !image->isNull();
}

QVariant FlicHandler::option(ImageOption option) const {
    const FlicAnimation& animation = Flic();
    switch (option) {
    case Size: return animation.Size().isValid() ? QVariant(animation.Size()) : QVariant();
    case ImageFormat: return QImage::Format_Indexed8;
    case Animation: return true;
    // Only a failure has a text; QImageReader keeps the first one it sees.
    case Description:
        return animation.Failure().isEmpty() ? QVariant() : QVariant(QStringLiteral("Error: ") + animation.Failure());
    default: return {};
    }
}

bool FlicHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Animation || option == Description;
}

int FlicHandler::imageCount() const { return Flic().ImageCount(); }

int FlicHandler::loopCount() const { return Flic().Loops() ? -1 : 0; }

int FlicHandler::nextImageDelay() const { return Flic().Delay(); }

int FlicHandler::currentImageNumber() const { return Flic().NextImage() - 1; }

bool FlicHandler::jumpToNextImage() {
    FlicAnimation& animation = Flic();
    return Report(animation.DecodeNext());
}

bool FlicHandler::jumpToImage(int imageNumber) {
    FlicAnimation& animation = Flic();
    return Report(animation.JumpTo(imageNumber));
}

}  // namespace zoetrel::qt
