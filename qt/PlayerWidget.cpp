// PlayerWidget: the form, its one player, and the player following the widget's size.
#include "qt/PlayerWidget.h"

#include <QMetaObject>

namespace zoetrel::qt {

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

QSize PlayerWidget::sizeHint() const { return naturalSize_; }

void PlayerWidget::resizeEvent(QResizeEvent* event) {
    zp::TQtFormWidget::resizeEvent(event);
    fitPlayer();
}

// AutoSize has just given the player the animation's size: that becomes the
// hint, and the player goes back to filling the widget.
void PlayerWidget::followNewSize() {
    naturalSize_ = QSize(player_->Width(), player_->Height());
    fitPlayer();
    updateGeometry();
}

void PlayerWidget::fitPlayer() {
    if (player_->Left() == 0 && player_->Top() == 0 && player_->Width() == width() && player_->Height() == height())
        return;
    player_->SetBounds(0, 0, width(), height());
}

}  // namespace zoetrel::qt
