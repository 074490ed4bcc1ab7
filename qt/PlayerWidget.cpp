// PlayerWidget: the form, its one player, the player following the widget's
// size in the picture's proportions, and the first frame as a poster.
#include "qt/PlayerWidget.h"

#include <QMetaObject>
#include <QPainter>

#include <algorithm>

#include "zoetrel/FlicReader.h"

namespace zoetrel::qt {
namespace {

// Smaller than this, a picture is hard to make out.
constexpr QSize kMinimumBox(160, 120);

// The first frame in its colours, whatever its pixels; null when the file gives none.
QImage FirstFrame(const std::string& file) {
    try {
        TFlicReader reader(file, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        const TFlicFrame* frame = reader.Next();
        if (!frame) return {};
        QImage image(reader.Width(), reader.Height(), QImage::Format_RGBA8888);
        ToRGBA(*frame, {image.bits(), static_cast<std::size_t>(image.sizeInBytes())});
        return image;
    } catch (const EFlicRefused&) {
        return {};
    }
}

bool Running(const TZoetrel& player) {
    TFlicInfo info{};
    player.QueryFlicInfo(info);
    return info.State == stPlay;
}

}  // namespace

PlayerWidget::PlayerWidget(QWidget* parent)
    : zp::TQtFormWidget(parent), form_(std::make_unique<zp::TForm>(nullptr)), player_(new TZoetrel(form_.get())) {
    naturalSize_ = QSize(player_->Width(), player_->Height());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Raised on the thread calling Open, which need not be this widget's.
    player_->OnNewSize([this](zp::TObject*) {
        QMetaObject::invokeMethod(this, [this] { followNewSize(); }, Qt::AutoConnection);
    });
    ShowForm(form_.get());
    fitPlayer();
}

PlayerWidget::~PlayerWidget() {
    ShowForm(nullptr);
    form_.reset();  // destroys the player, which waits for its run to end
}

TFlicRefusal PlayerWidget::open(const std::string& file) {
    player_->FileName(file);
    try {
        player_->Open();
    } catch (const EFlicReadError&) {
        // Cut short: the refusal below says where.
    }
    const TFlicRefusal refusal = player_->LastRefusal();
    poster_ = refusal.Refused() ? QImage() : FirstFrame(file);
    if (!poster_.isNull()) pictureSize_ = poster_.size();
    fitPlayer();
    update();
    return refusal;
}

QSize PlayerWidget::sizeHint() const { return naturalSize_; }

// The picture 1:1, or in its proportions within a small box when larger.
QSize PlayerWidget::minimumSizeHint() const {
    const QSize shape = pictureSize_.isEmpty() ? naturalSize_ : pictureSize_;
    if (shape.isEmpty()) return kMinimumBox;
    const bool fits = shape.width() <= kMinimumBox.width() && shape.height() <= kMinimumBox.height();
    return fits ? shape : shape.scaled(kMinimumBox, Qt::KeepAspectRatio);
}

void PlayerWidget::paintEvent(QPaintEvent* event) {
    zp::TQtFormWidget::paintEvent(event);
    if (!posterShown()) return;
    QPainter painter(this);
    painter.drawImage(pictureRect(), poster_);
}

// Once a run has started, its frames are what the form shows.
bool PlayerWidget::posterShown() {
    if (!poster_.isNull() && Running(*player_)) poster_ = QImage();
    return !poster_.isNull();
}

void PlayerWidget::resizeEvent(QResizeEvent* event) {
    zp::TQtFormWidget::resizeEvent(event);
    fitPlayer();
}

// AutoSize has just given the player the animation's size: that becomes the
// hint and the picture's shape, and the player goes back to the widget's size.
void PlayerWidget::followNewSize() {
    naturalSize_ = QSize(player_->Width(), player_->Height());
    pictureSize_ = naturalSize_;
    fitPlayer();
    updateGeometry();
}

QRect PlayerWidget::pictureRect() const {
    if (pictureSize_.isEmpty()) return rect();
    const QSize fitted = pictureSize_.scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void PlayerWidget::fitPlayer() {
    const QRect target = pictureRect();
    if (player_->Left() == target.x() && player_->Top() == target.y() && player_->Width() == target.width() &&
        player_->Height() == target.height())
        return;
    player_->SetBounds(target.x(), target.y(), target.width(), target.height());
}

}  // namespace zoetrel::qt
