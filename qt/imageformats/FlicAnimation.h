// One FLIC animation being decoded: the picture and palette left by the
// frames read so far, and where in the file the next one comes from.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "FlicRecords.h"
#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel::qt {

class FlicAnimation {
public:
    // A null device gives an animation that fails to start.
    explicit FlicAnimation(QIODevice* device);

    // Reads the header; false (with the reason) for a file that is refused.
    bool Start();
    // Set once the file turned out to be broken; everything fails from then on.
    bool Broken() const { return broken_; }
    // Why the last operation failed.
    const QString& Failure() const { return failure_; }

    int ImageCount() const { return started_ ? records_.Header().frames : 0; }
    QSize Size() const;
    int Delay() const;
    bool Flc() const { return records_.Header().type == FLC_MAGIC; }
    // Whether the animation loops: the file holds a ring frame and the device can go back.
    bool Loops();
    // The number of the image the next DecodeNext gives.
    int NextImage() const { return ringNext_ ? 0 : nextRecord_; }
    bool AtEnd() const { return !ringNext_ && nextRecord_ >= ImageCount(); }

    bool DecodeNext();
    bool JumpTo(int image);
    // The picture the last DecodeNext left, 8-bit with its colour table.
    QImage Picture() const;

private:
    bool DecodeRecord(int index);
    void Apply(const TFrameRecord& record);
    bool Restart();
    bool Fail(const QString& reason);
    bool Break();

    QIODevice* device_;
    FlicRecords records_;
    std::vector<std::uint8_t> frame_;
    TRGB palette_[256]{};
    bool started_ = false;
    bool broken_ = false;
    int nextRecord_ = 0;       // the image count once a pass has ended
    bool ringNext_ = false;    // the next image is the first, shown through the ring frame
    std::uint64_t secondRecord_ = 0;  // known once record 0 is read
    std::optional<bool> loops_;
    QString failure_;
};

}  // namespace zoetrel::qt
