// A Qt widget that plays FLIC animations: one TZoetrel on a form of its own,
// for a layout.
//
//   auto* view = new zoetrel::qt::PlayerWidget;
//   layout->addWidget(view);
//   if (const zoetrel::TFlicRefusal refused = view->open("intro.flc"); refused.Refused())
//       complain(refused.Text());
//   view->player()->Play();
#pragma once

#include <memory>
#include <string>

#include <QImage>
#include <QRect>
#include <QSize>

#include "platform/backends/QtBackend.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel::qt {

// The picture keeps its proportions: the player takes the largest rectangle
// of the animation's shape in the middle of the widget (letterboxed). With
// AutoSize the size hint is the animation's size once Open has read it; the
// widget uses the player's OnNewSize for that.
class PlayerWidget : public zp::TQtFormWidget {
public:
    explicit PlayerWidget(QWidget* parent = nullptr);
    ~PlayerWidget() override;

    TZoetrel* player() const { return player_; }
    // Opens `file` in the player and shows its first frame until a run shows
    // its own. The refusal (Reason empty: none) says why a file did not open,
    // which the player's state does not: after a refused second file it
    // stays stStop, with nothing to play.
    TFlicRefusal open(const std::string& file);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followNewSize();
    void fitPlayer();
    QRect pictureRect() const;
    bool posterShown();

    std::unique_ptr<zp::TForm> form_;
    TZoetrel* player_;  // owned by form_
    QSize naturalSize_;
    QSize pictureSize_;  // the animation's shape; empty before a file
    QImage poster_;      // the first frame, until a run shows its own
};

}  // namespace zoetrel::qt
