// A small Qt player on zoetrel::qt::PlayerWidget: open a file, play, pause,
// step and stop it, loop, contrast, brightness, speed, and what
// QueryFlicInfo says.
//
//   zoetrel_qt_player [FILE]          a window; FILE is opened at start
//   zoetrel_qt_player --once FILE...  plays each FILE once, prints what it played, exits
//                                     (1 when a file did not open)
#include <atomic>
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <zoetrel/qt/PlayerWidget.h>

namespace {

// QueryFlicInfo says stPlay while paused; Paused() tells the two apart.
const char* StateName(zoetrel::TFlicState state, bool paused) {
    if (paused) return "paused";
    if (state == zoetrel::stPlay) return "playing";
    return "stopped";
}

// `shown`: the frame on screen, which the player's CurrentFrame has already
// moved past (and, once a run ends, left).
QString InfoText(const zoetrel::TFlicInfo& info, int shown, bool paused) {
    return QString("%1 x %2, %3\n%4 frames, %5 ms each\nframe %6, %7 played\n%8")
        .arg(info.Width)
        .arg(info.Height)
        .arg(info.Format == zoetrel::frOLD ? "FLI" : "FLC")
        .arg(info.Frames)
        .arg(info.Speed)
        .arg(shown)
        .arg(info.FramesPlayed)
        .arg(StateName(info.State, paused));
}

zoetrel::TFlicInfo InfoOf(const zoetrel::TZoetrel& player) {
    zoetrel::TFlicInfo info{};
    player.QueryFlicInfo(info);
    return info;
}

class PlayerWindow : public QWidget {
public:
    PlayerWindow() {
        setWindowTitle("Zoetrel Qt player");
        auto* layout = new QHBoxLayout(this);
        view_ = new zoetrel::qt::PlayerWidget;
        layout->addWidget(view_, 1);
        layout->addLayout(BuildControls());
        // Raised on the playback thread, after the frame count has moved past the frame shown.
        Player().OnFrameChange([this](zp::TObject*) {
            const zoetrel::TFlicInfo info = InfoOf(Player());
            shown_.store(info.Frames > 0 ? (info.CurrentFrame + info.Frames - 1) % info.Frames : 0);
        });

        // The events come on the playback thread; a timer here is simpler.
        auto* refresh = new QTimer(this);
        connect(refresh, &QTimer::timeout, this, [this] { ShowState(); });
        refresh->start(100);
        ShowState();
    }

    zoetrel::TZoetrel& Player() { return *view_->player(); }
    int Shown() const { return shown_.load(); }

    // The reason, or empty when the file opened. A refused file leaves
    // nothing to play, whatever the player's state says.
    QString OpenFile(const QString& path) {
        const QString refusal = path.isEmpty() ? QString("no file") : Refusal(path);
        opened_ = refusal.isEmpty();
        shown_.store(0);
        setWindowTitle(opened_ ? "Zoetrel Qt player - " + QFileInfo(path).fileName() : "Zoetrel Qt player");
        notice_ = opened_ ? QString() : (path.isEmpty() ? refusal : QFileInfo(path).fileName() + ": " + refusal);
        ShowState();
        adjustSize();
        return refusal;
    }

private:
    QString Refusal(const QString& path) {
        const zoetrel::TFlicRefusal refusal = view_->open(path.toStdString());
        return QString::fromStdString(refusal.Text());
    }

    // Only the buttons that can act are enabled.
    void ShowState() {
        const bool paused = Player().Paused();
        const bool playing = opened_ && InfoOf(Player()).State == zoetrel::stPlay;
        info_->setText(opened_ ? InfoText(InfoOf(Player()), Shown(), paused) : "No file open.\n" + notice_);
        play_->setEnabled(opened_ && !playing);
        pause_->setText(paused ? "Resume" : "Pause");
        pause_->setEnabled(playing);
        step_->setEnabled(paused);
        stop_->setEnabled(playing);
    }

    QVBoxLayout* BuildControls() {
        auto* controls = new QVBoxLayout;
        auto* open = new QPushButton("Open...");
        connect(open, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, "Open a FLIC animation", QString(),
                                                              "FLIC animations (*.fli *.flc *.FLI *.FLC *.cel *.CEL);;"
                                                              "All files (*)");
            if (!path.isEmpty()) OpenFile(path);
        });
        play_ = new QPushButton("Play");
        connect(play_, &QPushButton::clicked, this, [this] {
            if (opened_) Player().Play();
            ShowState();
        });
        pause_ = new QPushButton("Pause");
        connect(pause_, &QPushButton::clicked, this, [this] {
            if (Player().Paused()) Player().Resume();
            else Player().Pause();
            ShowState();
        });
        step_ = new QPushButton("Step");
        connect(step_, &QPushButton::clicked, this, [this] { Player().StepFrame(); });
        stop_ = new QPushButton("Stop");
        connect(stop_, &QPushButton::clicked, this, [this] {
            Player().Stop();
            ShowState();
        });
        auto* loop = new QCheckBox("Loop");
        connect(loop, &QCheckBox::toggled, this, [this](bool on) { Player().LoopPlayback(on); });
        for (QWidget* widget : std::initializer_list<QWidget*>{open, play_, pause_, step_, stop_, loop})
            controls->addWidget(widget);
        controls->addLayout(BuildAdjustments());
        info_ = new QLabel;
        info_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        controls->addWidget(info_, 1);
        return controls;
    }

    QFormLayout* BuildAdjustments() {
        auto* form = new QFormLayout;
        auto* contrast = new QSlider(Qt::Horizontal);
        contrast->setRange(0, 300);  // hundredths
        contrast->setValue(100);
        connect(contrast, &QSlider::valueChanged, this, [this](int value) { Player().Contrast(value / 100.0); });
        form->addRow("Contrast", contrast);
        auto* brightness = new QSlider(Qt::Horizontal);
        brightness->setRange(0, 255);
        connect(brightness, &QSlider::valueChanged, this,
                [this](int value) { Player().Brightness(static_cast<std::uint8_t>(value)); });
        form->addRow("Brightness", brightness);

        auto* speed = new QComboBox;
        speed->addItems({"File setting", "Custom"});
        auto* customMs = new QSpinBox;
        customMs->setRange(0, 10000);
        customMs->setSuffix(" ms");
        customMs->setValue(Player().CustomSpeed());
        customMs->setEnabled(false);
        connect(speed, &QComboBox::currentIndexChanged, this, [this, customMs](int index) {
            Player().PlaySpeed(index == 0 ? zoetrel::plFlicSetting : zoetrel::plCustom);
            customMs->setEnabled(index != 0);
        });
        connect(customMs, &QSpinBox::valueChanged, this, [this](int ms) { Player().CustomSpeed(ms); });
        form->addRow("Speed", speed);
        form->addRow("", customMs);
        return form;
    }

    zoetrel::qt::PlayerWidget* view_;
    QLabel* info_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* step_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool opened_ = false;
    QString notice_;  // why the last file did not open
    std::atomic<int> shown_{0};
};

// --once: no boxes to answer; each file played once in turn, what was played
// on stdout, a file that does not open named with the reason on stderr.
int PlayOnce(PlayerWindow& window, const QStringList& paths) {
    zp::SetMessageDlgHandler([](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
        std::fprintf(stderr, "zoetrel_qt_player: %s\n", message.c_str());
        return zp::mrOk;
    });
    window.show();
    int status = 0;
    for (const QString& path : paths) {
        const QByteArray name = path.toLocal8Bit();
        if (const QString refusal = window.OpenFile(path); !refusal.isEmpty()) {
            const QString said = path.isEmpty() ? refusal : path + ": " + refusal;
            std::fprintf(stderr, "zoetrel_qt_player: %s\n", said.toLocal8Bit().constData());
            status = 1;
            continue;
        }
        QEventLoop run;
        // Raised on the playback thread: the loop is ended from its own.
        window.Player().OnStop([&run](zp::TObject*) { QMetaObject::invokeMethod(&run, &QEventLoop::quit); });
        window.Player().Play();
        run.exec();
        window.Player().OnStop(nullptr);
        const zoetrel::TFlicInfo info = InfoOf(window.Player());
        std::printf("%s: %d x %d, %d frames\nframes played: %d, the last shown: frame %d\n", name.constData(),
                    info.Width, info.Height, info.Frames, info.FramesPlayed, window.Shown());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const char* usage = "usage: zoetrel_qt_player [FILE] | --once FILE...\n";
    if (arguments.contains("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool once = arguments.removeAll("--once") > 0;
    if ((!once && arguments.size() > 1) || (once && arguments.isEmpty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string error;
    if (!zp::UseQt(&error)) {
        std::fprintf(stderr, "zoetrel_qt_player: %s\n", error.c_str());
        return 1;
    }
    PlayerWindow window;
    if (once) return PlayOnce(window, arguments);
    if (!arguments.isEmpty()) window.OpenFile(arguments.front());
    window.show();
    return QApplication::exec();
}
