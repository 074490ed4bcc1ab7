// The Qt backend: forms shown in QWidgets of a QApplication that the host
// owns and runs. Lives in its own library (ZoetrelQt), so the class library
// itself does not depend on Qt.
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "platform/ui/Application.h"

namespace zp {

// Picks the Qt backend for Application: call on the QApplication's thread,
// after creating it. The synchronize queue then runs from Qt's event loop,
// and Application->Terminate() quits it. False, with the reason, without a
// QApplication on the user-interface thread.
bool UseQt(std::string* error = nullptr);
std::unique_ptr<TBackend> MakeQtBackend(std::string* error);

// A widget of the host's that shows a form: it paints the form's surface,
// hands it mouse and key events, and gives it its own size.
class TQtFormWidget : public QWidget {
public:
    explicit TQtFormWidget(QWidget* parent = nullptr);
    ~TQtFormWidget() override;

    // Null shows nothing. Picks the Qt backend if the application is on
    // another. The form stays bound until it is destroyed, another is shown
    // or the Qt backend is replaced.
    void ShowForm(TForm* form);
    TForm* Form() const { return form_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SendMouse(TForm::TMouseEventKind kind, QMouseEvent* event, bool doubleClick);
    TForm* form_ = nullptr;
};

}  // namespace zp
