// What a QMovie pays per frame of a FLIC: the handler's read, then the
// pixmap it makes of the picture, for the 8-bit picture the handler gives
// and for a 32-bit one made from it with a 256-entry table (the alternative).
//   build/bench/zoetrel_qt_bench
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <array>
#include <string>

#include "FlicHandler.h"

namespace {

const char* const kFiles[] = {"a.fli", "APACHE.FLI", "COPY.FLC"};

QImage Rgb32Of(const QImage& indexed) {
    std::array<QRgb, 256> table{};
    const QList<QRgb> colours = indexed.colorTable();
    std::copy(colours.begin(), colours.begin() + std::min<qsizetype>(colours.size(), 256), table.begin());
    QImage rgb(indexed.size(), QImage::Format_RGB32);
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* in = indexed.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < indexed.width(); ++x) out[x] = table[in[x]];
    }
    return rgb;
}

// Reads frame after frame, looping, as a playing QMovie does.
template <typename Present>
void PlayFile(benchmark::State& state, Present present) {
    const std::string name = kFiles[state.range(0)];
    state.SetLabel(name);
    QFile file(QStringLiteral(ZOETREL_CORPUS_DIR "/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("corpus file not found");
        return;
    }
    QBuffer buffer;
    buffer.setData(file.readAll());
    buffer.open(QIODevice::ReadOnly);
    zoetrel::qt::FlicHandler handler;
    handler.setDevice(&buffer);
    QImage image;
    for (auto _ : state) {
        if (!handler.read(&image)) {
            handler.jumpToImage(0);
            handler.read(&image);
        }
        benchmark::DoNotOptimize(present(image));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Indexed8Pixmap(benchmark::State& state) {
    PlayFile(state, [](const QImage& image) { return QPixmap::fromImage(image).cacheKey(); });
}

void BM_Rgb32Pixmap(benchmark::State& state) {
    PlayFile(state, [](const QImage& image) { return QPixmap::fromImage(Rgb32Of(image)).cacheKey(); });
}

void BM_ReadOnly(benchmark::State& state) {
    PlayFile(state, [](const QImage& image) { return image.cacheKey(); });
}

BENCHMARK(BM_ReadOnly)->DenseRange(0, 2);
BENCHMARK(BM_Indexed8Pixmap)->DenseRange(0, 2);
BENCHMARK(BM_Rgb32Pixmap)->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
