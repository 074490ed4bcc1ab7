// Watches an X screen until at least MIN pixels of one colour show on it,
// then saves it to OUT and exits 0; exits 1 (saving what it saw) after
// TIMEOUT milliseconds without. For a viewer started beside it.
//   qtplugin_screen_watch RRGGBB MIN TIMEOUT OUT.png
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

qsizetype CountOf(const QImage& shot, QRgb colour) {
    qsizetype count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) count += (line[x] & 0xFFFFFF) == colour;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: qtplugin_screen_watch RRGGBB MIN TIMEOUT OUT.png\n", stderr);
        return 2;
    }
    const QRgb colour = arguments[1].toUInt(nullptr, 16);
    const qsizetype wanted = arguments[2].toLongLong();
    const qint64 timeout = arguments[3].toLongLong();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const qsizetype seen = CountOf(shot, colour);
        if (seen >= wanted || clock.elapsed() > timeout) {
            shot.save(arguments[4]);
            std::printf("%lld pixels of %06x\n", static_cast<long long>(seen), colour);
            return seen >= wanted ? 0 : 1;
        }
        QThread::msleep(100);
    }
}
