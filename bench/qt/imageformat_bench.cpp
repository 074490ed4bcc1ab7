// What a QMovie pays per frame of a FLIC: the handler's read, then the
// pixmap it makes of the picture, for the 8-bit picture the handler gives
// and for a 32-bit one made from it with a 256-entry table (the alternative).
// BM_ReadAgainstDecode sets the handler's read beside TFlicReader's decode of
// the same frames, pass after pass in turn: its read/decode counter has a
// bound of 1.2.
//   build/bench/zoetrel_qt_bench [--benchmark_filter=ReadAgainstDecode]
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <array>
#include <chrono>
#include <string>

#include "FlicHandler.h"
#include "zoetrel/FlicReader.h"

namespace {

const char* const kFiles[] = {"a.fli", "APACHE.FLI", "COPY.FLC", "Settler_Run.flc"};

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

QByteArray CorpusBytes(benchmark::State& state) {
    const std::string name = kFiles[state.range(0)];
    state.SetLabel(name);
    QFile file(QStringLiteral(ZOETREL_CORPUS_DIR "/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("corpus file not found");
    return file.readAll();
}

// The next frame as a playing QMovie asks for it: after the last, the ring frame's.
void ReadNext(zoetrel::qt::FlicHandler& handler, QImage& image) {
    if (handler.read(&image)) return;
    handler.jumpToImage(0);
    handler.read(&image);
}

// Reads frame after frame, looping, as a playing QMovie does.
template <typename Present>
void PlayFile(benchmark::State& state, Present present) {
    QBuffer buffer;
    buffer.setData(CorpusBytes(state));
    if (buffer.data().isEmpty()) return;
    buffer.open(QIODevice::ReadOnly);
    zoetrel::qt::FlicHandler handler;
    handler.setDevice(&buffer);
    QImage image;
    for (auto _ : state) {
        ReadNext(handler, image);
        benchmark::DoNotOptimize(present(image));
    }
    state.SetItemsProcessed(state.iterations());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass of the file each per iteration, the reader's decode and then the
// handler's read, so that both see the same load.
void BM_ReadAgainstDecode(benchmark::State& state) {
    const QByteArray bytes = CorpusBytes(state);
    if (bytes.isEmpty()) return;
    zoetrel::TMemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    zoetrel::TFlicReader reader(source);
    reader.Loop(true);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    zoetrel::qt::FlicHandler handler;
    handler.setDevice(&buffer);
    QImage image;
    double decode = 0;
    double read = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reader.Frames(); ++i) benchmark::DoNotOptimize(reader.Next());
        decode += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < reader.Frames(); ++i) ReadNext(handler, image);
        read += SecondsSince(start);
    }
    state.counters["read/decode"] = decode > 0 ? read / decode : 0;
    state.counters["bound"] = 1.2;
    state.SetItemsProcessed(state.iterations() * reader.Frames());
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

BENCHMARK(BM_ReadOnly)->DenseRange(0, 3);
BENCHMARK(BM_ReadAgainstDecode)->DenseRange(0, 3);
BENCHMARK(BM_Indexed8Pixmap)->DenseRange(0, 3);
BENCHMARK(BM_Rgb32Pixmap)->DenseRange(0, 3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
