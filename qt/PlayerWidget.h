// A Qt widget that plays FLIC animations: one TZoetrel on a form of its own,
// for a layout.
//
//   auto* view = new zoetrel::qt::PlayerWidget;
//   layout->addWidget(view);
//   view->player()->FileName("intro.flc");
//   view->player()->Open();
//   view->player()->Play();
#pragma once

#include <memory>

#include <QSize>

#include "platform/backends/QtBackend.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel::qt {

// The player fills the widget: the picture is stretched to whatever size the
// layout gives it. With AutoSize the size hint is the animation's size once
// Open has read it. The widget uses the player's OnNewSize for that.
class PlayerWidget : public zp::TQtFormWidget {
public:
    explicit PlayerWidget(QWidget* parent = nullptr);
    ~PlayerWidget() override;

    TZoetrel* player() const { return player_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followNewSize();
    void fitPlayer();

    std::unique_ptr<zp::TForm> form_;
    TZoetrel* player_;  // owned by form_
    QSize naturalSize_;
};

}  // namespace zoetrel::qt
