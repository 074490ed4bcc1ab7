#include "FlicHandler.h"

#include <QFileDevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <bit>
#include <new>

#include "DeviceSource.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/Limits.h"

namespace zoetrel::qt {
namespace {

Q_LOGGING_CATEGORY(lcFlic, "zoetrel.imageformats.flic")

// The magic sits after the header's 32-bit size field.
constexpr qint64 kMagicEnd = 6;

std::uint16_t MagicOf(const char* start) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(start[4]) | static_cast<std::uint8_t>(start[5]) << 8);
}

QString DeviceName(QIODevice* device) {
    auto* file = qobject_cast<QFileDevice*>(device);
    return file && !file->fileName().isEmpty() ? file->fileName() : QStringLiteral("FLIC data");
}

// No encoder spends more on one frame than a few raw pictures.
std::uint64_t RecordReach(const TFlicHeader& header) {
    return 4 * static_cast<std::uint64_t>(header.width) * header.height + (1 << 20);
}

bool WithinCaps(const TFlicHeader& header) {
    return header.width > 0 && header.height > 0 && header.width <= MaxPictureSide && header.height <= MaxPictureSide &&
           static_cast<std::uint64_t>(header.width) * header.height <= MaxPicturePixels;
}

QString TextOf(const TFlicRefusal& refusal) { return QString::fromStdString(refusal.Text()); }

// Qt's 16-bit formats are in the machine's byte order and the file's pixels
// little-endian: elsewhere colour files are refused with the reader's reason.
constexpr TFlicReader::TAccept kAccept =
    std::endian::native == std::endian::little ? TFlicReader::TAccept::Colours : TFlicReader::TAccept::Indexed;

}  // namespace

FlicHandler::FlicHandler() = default;
FlicHandler::~FlicHandler() = default;

bool FlicHandler::CanRead(QIODevice* device) {
    if (!device) return false;
    const QByteArray start = device->peek(kMagicEnd);
    if (start.size() < kMagicEnd) return false;
    const std::uint16_t magic = MagicOf(start.constData());
    return magic == FLI_MAGIC || magic == FLC_MAGIC || magic == FLX_MAGIC;
}

TFlicReader* FlicHandler::Reader() const {
    if (!opened_) {
        opened_ = true;
        Open();
    }
    return broken_ ? nullptr : reader_.get();
}

void FlicHandler::Open() const {
    if (!device()) {
        Fail(QStringLiteral("no device to read from"));
        broken_ = true;
        return;
    }
    source_ = DeviceSource::For(*device());
    SetRecordReach();
    try {
        reader_ = std::make_unique<TFlicReader>(*source_, TFlicReader::TReadMode::Stream, kAccept);
        // The ring frame is read only when Qt jumps from the last image to the first.
        reader_->Loop(true);
        frames_ = reader_->Frames();
        // A sequential device cannot go back for a second pass.
        sequential_ = device()->isSequential();
        ringFrame_ = reader_->HasRingFrame();
        // The content's kind, whatever the host asked for.
        setFormat(reader_->Kind() == TFlicKind::FLC ? "flc" : "fli");
        WithinAllocationLimit();
    } catch (const EFlicRefused& refused) {
        Break(TextOf(refused.Refusal));
    } catch (const EByteSourceError& failed) {
        Break(QString::fromStdString(failed.what()));
    } catch (const std::bad_alloc&) {
        Break(QStringLiteral("out of memory"));
    }
}

// From the header, before the reader reads a record; a header the caps
// refuse is left to the reader, which says why.
void FlicHandler::SetRecordReach() const {
    std::uint8_t raw[FlicHeaderSize];
    if (!source_->Peek(raw, sizeof raw)) return;
    const TFlicHeader header = TFlicHeader::FromBytes(raw);
    if (WithinCaps(header)) source_->SetRecordReach(RecordReach(header));
}

// Judged before any picture is made.
bool FlicHandler::WithinAllocationLimit() const {
    const QSize size(reader_->Width(), reader_->Height());
    if (FlicPicture::WithinAllocationLimit(size, ImageFormatOf(reader_->Pixels()))) return true;
    return Break(QStringLiteral("a %1 x %2 picture is beyond the allocation limit this program sets for images")
                     .arg(size.width())
                     .arg(size.height()));
}

bool FlicHandler::Fail(const QString& reason) const {
    failure_ = reason;
    return false;
}

// Named with its reason once, where Qt's own handlers warn too.
bool FlicHandler::Break(const QString& reason) const {
    if (!broken_) qCWarning(lcFlic).noquote() << DeviceName(device()) + QStringLiteral(": ") + reason;
    broken_ = true;
    return Fail(reason);
}

bool FlicHandler::AtEnd() const { return !ringNext_ && !held_ && next_ >= frames_; }

bool FlicHandler::Loops() const { return !sequential_ && ringFrame_; }

bool FlicHandler::Take(const TFlicFrame* frame) {
    if (!frame) {
        const TFlicRefusal& refusal = reader_->Refusal();
        return Break(refusal.Refused() ? TextOf(refusal) : QStringLiteral("no image after the last one"));
    }
    picture_.Note(*frame);
    return true;
}

bool FlicHandler::Prepare() {
    return picture_.Prepare(*reader_) || Break(QStringLiteral("out of memory"));
}

bool FlicHandler::Advance() {
    if (!Reader()) return false;
    if (held_) {
        held_ = false;
        ++next_;
        return true;
    }
    if (ringNext_) {
        if (!Prepare()) return false;
        ringNext_ = false;
        next_ = 1;
        return Take(reader_->Next());
    }
    if (AtEnd()) return Fail(QStringLiteral("no image after the last one"));
    if (!Prepare()) return false;
    ++next_;
    return Take(reader_->Next());
}

bool FlicHandler::canRead() const {
    if (!opened_ && !CanRead(device())) return false;
    return Reader() && !AtEnd();
}

bool FlicHandler::read(QImage* image) {
    // The caller's image lets go of the picture first: when nobody else holds
    // it, the next is decoded in its place. A failed read gives it back: a
    // refused record is refused before any pixel of it is put.
    const uchar* const held = picture_.Bits();
    const bool ours = held && image->constBits() == held;
    // A picture held for this read (a seek, or a file of one picture coming
    // round again) is the caller's already: nothing is decoded or handed over.
    if (ours && held_) return Advance();
    if (ours) *image = QImage();
    if (!Advance()) {
        if (ours) *image = picture_.Image();
        return false;
    }
    *image = picture_.Image();
    return !image->isNull();
}

QVariant FlicHandler::option(ImageOption option) const {
    const TFlicReader* reader = Reader();
    switch (option) {
    case Size: return reader ? QVariant(QSize(reader->Width(), reader->Height())) : QVariant();
    case ImageFormat: return reader ? QVariant(ImageFormatOf(reader->Pixels())) : QVariant();
    case Animation: return true;
    // Only a failure has a text; QImageReader keeps the first one it sees.
    case Description: return failure_.isEmpty() ? QVariant() : QVariant(QStringLiteral("Error: ") + failure_);
    default: return {};
    }
}

bool FlicHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Animation || option == Description;
}

int FlicHandler::imageCount() const { return Reader() ? reader_->Frames() : 0; }

int FlicHandler::loopCount() const { return Reader() && Loops() ? -1 : 0; }

int FlicHandler::nextImageDelay() const { return Reader() ? std::max(reader_->DelayMs(), 0) : 0; }

int FlicHandler::currentImageNumber() const { return NextImage() - 1; }

bool FlicHandler::jumpToNextImage() { return Advance(); }

bool FlicHandler::jumpToImage(int imageNumber) {
    if (!Reader()) return false;
    if (imageNumber < 0 || imageNumber >= frames_) return Fail(QStringLiteral("no image %1").arg(imageNumber));
    if (imageNumber == 0 && AtEnd() && Loops()) {
        ringNext_ = true;
        return true;
    }
    if (imageNumber == NextImage()) return true;
    if (imageNumber < NextImage() && sequential_)
        return Fail(QStringLiteral("a sequential device cannot go back to an earlier image"));
    // The picture shown already: nothing to decode.
    if (imageNumber == ShownImage()) {
        ringNext_ = false;
        next_ = imageNumber;
        held_ = true;
        return true;
    }
    if (!Prepare() || !Take(reader_->Seek(imageNumber))) return false;
    ringNext_ = false;
    next_ = imageNumber;
    held_ = true;
    return true;
}

}  // namespace zoetrel::qt
