// A small Qt player on zoetrel::qt::PlayerWidget: open a file, play, pause,
// step and stop it, loop, contrast, brightness, speed, and what
// QueryFlicInfo says.
//
//   zoetrel_qt_player [FILE]          a window; FILE is opened at start
//   zoetrel_qt_player --once FILE     plays FILE once, prints what it played, exits
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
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
    if (state == zoetrel::stStop) return "stopped";
    return "no file";
}

QString InfoText(const zoetrel::TFlicInfo& info, bool paused) {
    if (info.State == zoetrel::stNone) return "No file open.";
    return QString("%1 x %2, %3\n%4 frames, %5 ms each\nframe %6, %7 played\n%8")
        .arg(info.Width)
        .arg(info.Height)
        .arg(info.Format == zoetrel::frOLD ? "FLI" : "FLC")
        .arg(info.Frames)
        .arg(info.Speed)
        .arg(info.CurrentFrame)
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

        // The events come on the playback thread; a timer here is simpler.
        auto* refresh = new QTimer(this);
        connect(refresh, &QTimer::timeout, this, [this] { ShowState(); });
        refresh->start(100);
    }

    zoetrel::TZoetrel& Player() { return *view_->player(); }

    bool OpenFile(const QString& path) {
        Player().FileName(path.toStdString());
        Player().Open();
        const bool opened = InfoOf(Player()).State != zoetrel::stNone;
        setWindowTitle(opened ? "Zoetrel Qt player - " + QFileInfo(path).fileName() : "Zoetrel Qt player");
        ShowState();
        adjustSize();
        return opened;
    }

private:
    void ShowState() {
        const bool paused = Player().Paused();
        info_->setText(InfoText(InfoOf(Player()), paused));
        pause_->setText(paused ? "Resume" : "Pause");
        step_->setEnabled(paused);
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
        auto* play = new QPushButton("Play");
        connect(play, &QPushButton::clicked, this, [this] { Player().Play(); });
        pause_ = new QPushButton("Pause");
        connect(pause_, &QPushButton::clicked, this, [this] {
            if (Player().Paused()) Player().Resume();
            else Player().Pause();
            ShowState();
        });
        step_ = new QPushButton("Step");
        connect(step_, &QPushButton::clicked, this, [this] { Player().StepFrame(); });
        auto* stop = new QPushButton("Stop");
        connect(stop, &QPushButton::clicked, this, [this] { Player().Stop(); });
        auto* loop = new QCheckBox("Loop");
        connect(loop, &QCheckBox::toggled, this, [this](bool on) { Player().LoopPlayback(on); });
        for (QWidget* widget : std::initializer_list<QWidget*>{open, play, pause_, step_, stop, loop})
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
    QPushButton* pause_ = nullptr;
    QPushButton* step_ = nullptr;
};

// --once: no boxes to answer, the frames played on stdout.
int PlayOnce(PlayerWindow& window, const QString& path) {
    zp::SetMessageDlgHandler([](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
        std::fprintf(stderr, "zoetrel_qt_player: %s\n", message.c_str());
        return zp::mrOk;
    });
    if (!window.OpenFile(path)) return 1;
    // Terminate ends Qt's loop too, with the Qt backend.
    window.Player().OnStop([](zp::TObject*) { zp::Application->Terminate(); });
    window.show();
    window.Player().Play();
    QApplication::exec();
    const zoetrel::TFlicInfo info = InfoOf(window.Player());
    std::printf("%s: %d x %d, %d frames\nframes played: %d\n", path.toLocal8Bit().constData(), info.Width,
                info.Height, info.Frames, info.FramesPlayed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const char* usage = "usage: zoetrel_qt_player [--once] [FILE]\n";
    if (arguments.contains("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool once = arguments.removeAll("--once") > 0;
    if (arguments.size() > 1 || (once && arguments.isEmpty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string error;
    if (!zp::UseQt(&error)) {
        std::fprintf(stderr, "zoetrel_qt_player: %s\n", error.c_str());
        return 1;
    }
    PlayerWindow window;
    if (once) return PlayOnce(window, arguments.front());
    if (!arguments.isEmpty()) window.OpenFile(arguments.front());
    window.show();
    return QApplication::exec();
}
