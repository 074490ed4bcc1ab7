// Qt widgets for forms: a form shown with Show gets a top-level widget of
// its own, a form shown in a host's TQtFormWidget is painted there. The
// synchronize queue and the forms' repaints run from Qt's event loop, woken
// by a posted event. Everything but the waker runs on the user-interface
// thread.
#include "platform/backends/QtBackend.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include "platform/runtime/Threads.h"

namespace zp {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Every live form widget, so a backend going away leaves no form pointing at one.
std::set<TQtFormWidget*>& FormWidgets() {
    static std::set<TQtFormWidget*> widgets;
    return widgets;
}

TQtFormWidget* WidgetOf(TForm& form) { return static_cast<TQtFormWidget*>(form.BackendData); }

TMouseButton ButtonOf(Qt::MouseButton button) {
    if (button == Qt::RightButton) return mbRight;
    if (button == Qt::MiddleButton) return mbMiddle;
    return mbLeft;
}

TShiftState ShiftOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool doubleClick) {
    TShiftState shift = 0;
    auto add = [&](bool on, TShiftStateItem item) {
        if (on) shift |= 1u << item;
    };
    add(keys & Qt::ShiftModifier, ssShift);
    add(keys & Qt::AltModifier, ssAlt);
    add(keys & Qt::ControlModifier, ssCtrl);
    add(buttons & Qt::LeftButton, ssLeft);
    add(buttons & Qt::RightButton, ssRight);
    add(buttons & Qt::MiddleButton, ssMiddle);
    add(doubleClick, ssDouble);
    return shift;
}

// Forms name keys as the SDL2 backend does; Qt's own names differ for these.
std::string KeyName(int key) {
    static const std::map<int, const char*> kNames = {
        {Qt::Key_Space, "Space"},        {Qt::Key_Escape, "Escape"},     {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "Return"},       {Qt::Key_Delete, "Delete"},     {Qt::Key_Insert, "Insert"},
        {Qt::Key_PageUp, "PageUp"},      {Qt::Key_PageDown, "PageDown"}, {Qt::Key_Backspace, "Backspace"},
    };
    auto found = kNames.find(key);
    if (found != kNames.end()) return found->second;
    return QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

struct TButtonResult {
    TMsgDlgBtn button;
    QMessageBox::StandardButton standard;
    int result;
};
// In the order the buttons appear. Buttons without a modal result of their
// own (all / yes to all / no to all / help) are not offered.
const TButtonResult kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};
// The default button is the first of these the box offers: Enter must not
// confirm the step that cannot be taken back.
const TMsgDlgBtn kSafestFirst[] = {mbCancel, mbNo, mbRetry, mbIgnore, mbOK, mbYes, mbAbort};

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
        default: return QMessageBox::NoIcon;
    }
}

const TButtonResult& EntryOf(TMsgDlgBtn button) {
    return *std::find_if(std::begin(kButtons), std::end(kButtons), [&](const auto& b) { return b.button == button; });
}

void AddButtons(QMessageBox& box, TMsgDlgButtons buttons) {
    const bool answerable = std::any_of(std::begin(kButtons), std::end(kButtons),
                                        [&](const auto& b) { return buttons.Contains(b.button); });
    if (!answerable) buttons = {mbOK};
    for (const TButtonResult& b : kButtons)
        if (buttons.Contains(b.button)) box.addButton(b.standard);
    for (TMsgDlgBtn safe : kSafestFirst)
        if (buttons.Contains(safe)) return box.setDefaultButton(EntryOf(safe).standard);
}

int ResultOf(QMessageBox::StandardButton clicked) {
    for (const TButtonResult& b : kButtons)
        if (b.standard == clicked) return b.result;
    return mrNone;
}

// A form shown with Show: a window of its own, as large as the form.
class TQtFormWindow : public TQtFormWidget {
protected:
    // As with the SDL2 backend: the form's OnClose decides, or the application ends.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        TForm* form = Form();
        if (!form) return;
        // Copied: the handler may destroy the form.
        TNotifyEvent onClose = form->OnClose;
        if (onClose) onClose(form);
        else if (Application) Application->Terminate();
    }
};

class TQtBackend;

// Receives the posted wake-ups on the user-interface thread.
class TWakeReceiver : public QObject {
public:
    explicit TWakeReceiver(TQtBackend& backend) : backend_(backend) {}
    bool event(QEvent* event) override;

private:
    TQtBackend& backend_;
};

class TQtBackend : public TBackend {
public:
    TQtBackend() : receiver_(*this) {
        // Called under the synchronize queue's lock from any thread: it only posts.
        SetMainThreadWaker([this] { PostWake(); });
    }

    ~TQtBackend() override {
        SetMainThreadWaker(nullptr);
        for (TQtFormWidget* widget : std::set<TQtFormWidget*>(FormWidgets())) widget->ShowForm(nullptr);
        for (auto& [form, window] : windows_) delete window;
    }

    const char* Name() const override { return "qt"; }

    void FormShown(TForm& form) override {
        if (TQtFormWidget* widget = WidgetOf(form)) {
            if (windows_.count(&form)) widget->show();
            widget->update();
            return;
        }
        auto* window = new TQtFormWindow;
        window->setWindowTitle(QString::fromStdString(form.Caption()));
        window->setFixedSize(std::max(1, form.ClientWidth()), std::max(1, form.ClientHeight()));
        window->ShowForm(&form);
        windows_[&form] = window;
        window->show();
    }

    void FormResized(TForm& form) override {
        TQtFormWidget* widget = WidgetOf(form);
        if (!widget) return;
        if (windows_.count(&form))
            widget->setFixedSize(std::max(1, form.ClientWidth()), std::max(1, form.ClientHeight()));
        widget->update();
    }

    void FormCaptionChanged(TForm& form) override {
        auto window = windows_.find(&form);
        if (window != windows_.end()) window->second->setWindowTitle(QString::fromStdString(form.Caption()));
    }

    void FormPresent(TForm& form) override {
        if (TQtFormWidget* widget = WidgetOf(form)) widget->update();
    }

    void FormInvalidated(TForm&) override { PostWake(); }

    void FormDestroyed(TForm& form) override {
        TQtFormWidget* widget = WidgetOf(form);
        if (!widget) return;
        widget->ShowForm(nullptr);
        auto window = windows_.find(&form);
        if (window == windows_.end()) return;
        windows_.erase(window);
        // Later: the form may be going away inside one of its window's events.
        widget->hide();
        widget->deleteLater();
    }

    // For a host that runs Application's loop instead of Qt's.
    void PumpEvents(int timeoutMs) override {
        if (servicing_) return;  // called from within Qt's loop, which is handling the events
        QScopedValueRollback<bool> pumping(pumping_, true);
        if (timeoutMs > 0) {
            // Bounds the wait; a posted wake-up ends it earlier.
            QTimer bound;
            bound.setSingleShot(true);
            bound.start(timeoutMs);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
    }

    int MessageBox(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override {
        QMessageBox box(IconOf(type), QString::fromStdString(Application ? Application->Title : ""),
                        QString::fromStdString(message), QMessageBox::NoButton, QApplication::activeWindow());
        AddButtons(box, buttons);
        box.exec();
        return ResultOf(box.standardButton(box.clickedButton()));
    }

    bool ReadWindowPixels(TForm& form, std::vector<std::uint32_t>& pixels, int& width, int& height) override {
        TQtFormWidget* widget = WidgetOf(form);
        if (!widget || !IsMainThread()) return false;
        const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        width = shown.width();
        height = shown.height();
        pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(shown.constScanLine(y));
            std::transform(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                           [](std::uint32_t pixel) { return pixel & 0x00FFFFFF; });
        }
        return true;
    }

    // A posted wake-up: the work other threads handed over, then the forms'
    // repaints, as one pass of Application's loop would do them.
    // Orders the receiver after the PostWake that made the event it gets.
    void ReceivingWake() const { (void)wakePosted_.load(); }

    void Service() {
        wakePosted_.store(false);
        if (pumping_ || !Application) return;  // the pumping ProcessMessages runs the queue itself
        {
            QScopedValueRollback<bool> servicing(servicing_, true);
            Application->ProcessMessages(0);
        }
        if (Application->Terminated() && !quitAsked_) {
            quitAsked_ = true;
            // Not quit(): that asks the windows first, and a form's window leaves closing to the form.
            QCoreApplication::exit(0);
        }
    }

private:
    // One wake-up in Qt's queue at a time is enough: it runs everything pending.
    // The event is made before the flag is set, so a receiver that reads the
    // flag first is ordered after it by our own atomic, not only by Qt's
    // queue, which ThreadSanitizer cannot see into.
    void PostWake() {
        if (wakePosted_.load()) return;
        auto* wake = new QEvent(kWakeEvent);
        if (wakePosted_.exchange(true)) {
            delete wake;
            return;
        }
        QCoreApplication::postEvent(&receiver_, wake);
    }


    TWakeReceiver receiver_;
    std::atomic<bool> wakePosted_{false};
    bool pumping_ = false;
    bool servicing_ = false;
    bool quitAsked_ = false;
    std::map<TForm*, TQtFormWindow*> windows_;  // the windows this backend made for shown forms
};

bool TWakeReceiver::event(QEvent* event) {
    backend_.ReceivingWake();
    if (event->type() != kWakeEvent) return QObject::event(event);
    backend_.Service();
    return true;
}

}  // namespace

// ---- TQtFormWidget ---------------------------------------------------------------
TQtFormWidget::TQtFormWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // controls get every move, as with the SDL2 backend
    setFocusPolicy(Qt::StrongFocus);
    FormWidgets().insert(this);
}

TQtFormWidget::~TQtFormWidget() {
    ShowForm(nullptr);
    FormWidgets().erase(this);
}

void TQtFormWidget::ShowForm(TForm* form) {
    if (form_ && form_->BackendData == this) form_->BackendData = nullptr;
    form_ = form;
    if (form_) {
        // BackendData means a Qt widget only while the Qt backend runs.
        if (UseQt()) form_->BackendData = this;
        form_->SetBounds(form_->Left(), form_->Top(), width(), height());
        form_->Repaint();
    }
    update();
}

void TQtFormWidget::paintEvent(QPaintEvent*) {
    if (!form_) return;
    const TSurface& surface = *form_->Surface();
    if (surface.Width() <= 0 || surface.Height() <= 0) return;
    // Over the surface's own pixels, without a copy; RGB32 ignores the alpha
    // byte that surfaces leave zero.
    const QImage picture(reinterpret_cast<const uchar*>(surface.Row(0)), surface.Width(), surface.Height(),
                         surface.Width() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

void TQtFormWidget::resizeEvent(QResizeEvent*) {
    if (!form_ || (form_->ClientWidth() == width() && form_->ClientHeight() == height())) return;
    form_->SetBounds(form_->Left(), form_->Top(), width(), height());
    // Now, so the paint that follows a resize shows the form, not a cleared surface.
    form_->Repaint();
}

void TQtFormWidget::SendMouse(TForm::TMouseEventKind kind, QMouseEvent* event, bool doubleClick) {
    if (!form_) return;
    const QPoint at = event->position().toPoint();
    form_->MouseEvent(kind, ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons(), doubleClick),
                      at.x(), at.y());
}

void TQtFormWidget::mousePressEvent(QMouseEvent* event) { SendMouse(TForm::meDown, event, false); }

// Qt sends this instead of the second press.
void TQtFormWidget::mouseDoubleClickEvent(QMouseEvent* event) { SendMouse(TForm::meDown, event, true); }

void TQtFormWidget::mouseMoveEvent(QMouseEvent* event) { SendMouse(TForm::meMove, event, false); }

void TQtFormWidget::mouseReleaseEvent(QMouseEvent* event) { SendMouse(TForm::meUp, event, false); }

void TQtFormWidget::keyPressEvent(QKeyEvent* event) {
    if (!form_ || !form_->OnKeyDown) return QWidget::keyPressEvent(event);
    auto onKeyDown = form_->OnKeyDown;
    onKeyDown(KeyName(event->key()));
}

// ---- choosing the backend ----------------------------------------------------------
namespace {

bool QtUsable(std::string* error) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (error) *error = "no QApplication was created";
        return false;
    }
    if (!IsMainThread() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        if (error) *error = "the QApplication runs on another thread than the user interface";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TBackend> MakeQtBackend(std::string* error) {
    if (!QtUsable(error)) return nullptr;
    return std::make_unique<TQtBackend>();
}

bool UseQt(std::string* error) {
    if (!Application) return false;
    // Kept: a new one would take the forms away from the widgets showing them.
    if (std::string(Application->Backend().Name()) == "qt") return true;
    if (!QtUsable(error)) return false;
    // The old backend goes first: going, it removes its waker, which would be ours.
    Application->UseHeadless();
    Application->UseBackend(std::make_unique<TQtBackend>(), true);
    return true;
}

}  // namespace zp
