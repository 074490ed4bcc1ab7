// What a QMovie pays per frame of a FLIC: the handler's read, then the
// pixmap it makes of the picture, for the 8-bit picture the handler gives
// and for a 32-bit one made from it with a 256-entry table (the alternative).
// BM_ReadAgainstDecode sets the handler's read beside TFlicReader's decode of
// the same frames, pass after pass in turn, for every corpus file the reader
// plays through: the median over 5 repetitions of its read/decode counter
// (read_us and decode_us a pass beside it) has a bound of 1.2.
//   build/bench/zoetrel_qt_bench [--benchmark_filter=ReadAgainstDecode]
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FlicHandler.h"
#include "zoetrel/FlicReader.h"

namespace {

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

QByteArray CorpusBytes(benchmark::State& state, const std::string& name) {
    QFile file(QStringLiteral(ZOETREL_CORPUS_DIR "/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("corpus file not found");
    return file.readAll();
}

// The corpus files the reader plays through to their end, by name.
std::vector<std::string> PlayableFiles() {
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(ZOETREL_CORPUS_DIR, failed)) {
        if (!entry.is_regular_file()) continue;
        try {
            zoetrel::TFlicReader reader(entry.path());
            while (reader.Next()) {}
            if (reader.State() == zoetrel::TFlicReader::TState::AtEnd) names.push_back(entry.path().filename().string());
        } catch (const zoetrel::EFlicRefused&) {
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The next frame as a playing QMovie asks for it: after the last, back to
// the first (through the ring frame where there is one).
void ReadNext(zoetrel::qt::FlicHandler& handler, QImage& image) {
    if (!handler.canRead()) handler.jumpToImage(0);
    handler.read(&image);
}

// Reads frame after frame, looping, as a playing QMovie does.
template <typename Present>
void PlayFile(benchmark::State& state, const std::string& name, Present present) {
    QBuffer buffer;
    buffer.setData(CorpusBytes(state, name));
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

// The reader's part of a read alone, in the handler's order: around the
// ring frame where the file has one, else back to the first picture by a seek.
void DecodeNext(zoetrel::TFlicReader& reader) {
    if (!reader.Next()) reader.Seek(0);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass of the file each per iteration (passes of at least 64 frames, so
// that the clock costs little beside a small file's), the reader's decode and
// then the handler's read, so that both see the same load.
void BM_ReadAgainstDecode(benchmark::State& state, const std::string& name) {
    const QByteArray bytes = CorpusBytes(state, name);
    if (bytes.isEmpty()) return;
    zoetrel::TMemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    zoetrel::TFlicReader reader(source);
    reader.Loop(reader.HasRingFrame());
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    zoetrel::qt::FlicHandler handler;
    handler.setDevice(&buffer);
    QImage image;
    const int frames = reader.Frames() * ((64 + reader.Frames() - 1) / reader.Frames());
    double decode = 0;
    double read = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) DecodeNext(reader);
        decode += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) ReadNext(handler, image);
        read += SecondsSince(start);
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["read_us"] = read / passes * 1e6;
    state.counters["decode_us"] = decode / passes * 1e6;
    state.counters["read/decode"] = decode > 0 ? read / decode : 0;
    state.counters["bound"] = 1.2;
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_Indexed8Pixmap(benchmark::State& state, const std::string& name) {
    PlayFile(state, name, [](const QImage& image) { return QPixmap::fromImage(image).cacheKey(); });
}

void BM_Rgb32Pixmap(benchmark::State& state, const std::string& name) {
    PlayFile(state, name, [](const QImage& image) { return QPixmap::fromImage(Rgb32Of(image)).cacheKey(); });
}

void BM_ReadOnly(benchmark::State& state, const std::string& name) {
    PlayFile(state, name, [](const QImage& image) { return image.cacheKey(); });
}

void RegisterFor(const std::string& name) {
    benchmark::RegisterBenchmark(("BM_ReadOnly/" + name).c_str(), BM_ReadOnly, name);
    benchmark::RegisterBenchmark(("BM_ReadAgainstDecode/" + name).c_str(), BM_ReadAgainstDecode, name)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("BM_Indexed8Pixmap/" + name).c_str(), BM_Indexed8Pixmap, name);
    benchmark::RegisterBenchmark(("BM_Rgb32Pixmap/" + name).c_str(), BM_Rgb32Pixmap, name);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const std::string& name : PlayableFiles()) RegisterFor(name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
