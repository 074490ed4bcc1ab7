/*
 * Plays a FLIC file by applying each record's chunks to one frame and palette in place, so a
 * picture is right only when the records before it were applied in order. Start has to succeed
 * before anything can be decoded. To go back, the state is cleared and decoding starts over from
 * record 0, except from the last image to the first, where the ring record does it. A failed read
 * breaks the animation for good, while a refused request only leaves its reason.
 */
#include "FlicAnimation.h"

#include <algorithm>

#include "codec/Decoders.h"

namespace zoetrel::qt {

FlicAnimation::FlicAnimation(QIODevice* device) : device_(device), records_(device) {}

bool FlicAnimation::Start() {
    if (!device_) return Fail(QStringLiteral("no device to read from"));
    if (!records_.ReadHeader()) return Break();
    started_ = true;
    return true;
}

QSize FlicAnimation::Size() const {
    if (!started_) return {};
    return {records_.Header().width, records_.Header().height};
}

int FlicAnimation::Delay() const { return started_ ? std::max(records_.Header().speed, 0) : 0; }

// The answer is kept from the first call, since finding the ring walks the size fields of the
// records; that call belongs after Start.
bool FlicAnimation::Loops() {
    if (!loops_) {
        const std::optional<std::uint64_t> ring = started_ && records_.CanSeekBack() ? records_.RingOffset() : std::nullopt;
        loops_ = ring && records_.Holds(*ring);
    }
    return *loops_;
}

bool FlicAnimation::DecodeNext() {
    if (broken_ || !started_) return false;
    if (ringNext_) {
        ringNext_ = false;
        // The ring record follows the last one and turns the last picture into image 0. With 10
        // images it is record 10, and decoding then resumes at record 1, not record 0.
        if (!DecodeRecord(ImageCount())) return false;
        nextRecord_ = 1;
        return records_.SeekTo(secondRecord_) || Break();
    }
    if (AtEnd()) return Fail(QStringLiteral("no image after the last one"));
    if (!DecodeRecord(nextRecord_)) return false;
    if (nextRecord_ == 0) secondRecord_ = records_.Offset();
    ++nextRecord_;
    return true;
}

bool FlicAnimation::DecodeRecord(int index) {
    TFrameRecord record{};
    if (!records_.ReadRecord(record, index)) return Break();
    // Allocated only once a record has shown that the file holds one.
    if (frame_.empty()) frame_.assign(static_cast<std::size_t>(records_.Header().width) * records_.Header().height, 0);
    Apply(record);
    ReleaseRecord(record);
    return true;
}

void FlicAnimation::Apply(const TFrameRecord& record) {
    const int width = records_.Header().width;
    const int height = records_.Header().height;
    std::uint8_t* frame = frame_.data();
    for (const TChunkEntry& chunk : record.chunks) {
        const std::uint8_t* payload = chunk.data;
        const std::size_t size = decode::PayloadSize(chunk);
        switch (chunk.type) {
        case DELTA_FLC: decode::DeltaFLC(payload, size, frame, width, height); break;
        case DELTA_FLI: decode::DeltaFLI(payload, size, frame, width, height); break;
        // COLOR_64 levels run from 0 to 63, not 255; the last argument tells the two apart.
        case COLOR_256: decode::Palette(payload, size, palette_, false); break;
        case COLOR_64: decode::Palette(payload, size, palette_, true); break;
        case BYTE_RUN: decode::ByteRun(payload, size, frame, width, height); break;
        case FLI_COPY: decode::Copy(payload, size, frame, width, height); break;
        case BLACK: decode::Black(payload, size, frame, width, height); break;
        // A postage stamp, or a chunk no reader knows: nobody can be asked, so it is passed over.
        default: break;
        }
    }
}

bool FlicAnimation::JumpTo(int image) {
    if (broken_ || !started_) return false;
    if (image < 0 || image >= ImageCount()) return Fail(QStringLiteral("no image %1").arg(image));
    if (image == 0 && AtEnd() && Loops()) {
        ringNext_ = true;
        return true;
    }
    // Stops just before the wanted image: with image 2 next, a jump to 5 decodes 2, 3 and 4.
    if (image < NextImage() && !Restart()) return false;
    while (NextImage() < image)
        if (!DecodeNext()) return false;
    return true;
}

// Back to a black picture and palette before the first record.
bool FlicAnimation::Restart() {
    if (!records_.CanSeekBack()) return Fail(QStringLiteral("a sequential device cannot go back to an earlier image"));
    // Record 0 need not set every pixel or colour, and what it leaves must not show a later image.
    std::fill(frame_.begin(), frame_.end(), 0);
    std::fill(std::begin(palette_), std::end(palette_), TRGB{});
    nextRecord_ = 0;
    ringNext_ = false;
    return records_.SeekTo(records_.Header().oframe1) || Break();
}

QImage FlicAnimation::Picture() const {
    const int width = records_.Header().width;
    const int height = records_.Header().height;
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull()) return image;
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = qRgb(palette_[i].red, palette_[i].green, palette_[i].blue);
    image.setColorTable(colours);
    // Copied by rows because QImage pads its lines to four bytes: a width of 321 takes 324.
    for (int y = 0; y < height; ++y)
        std::copy_n(frame_.data() + static_cast<std::size_t>(y) * width, width, image.scanLine(y));
    return image;
}

bool FlicAnimation::Fail(const QString& reason) {
    failure_ = reason;
    return false;
}

// Takes its reason from records_, so it fits only right after a call there has failed.
bool FlicAnimation::Break() {
    broken_ = true;
    return Fail(records_.Failure());
}

}  // namespace zoetrel::qt
