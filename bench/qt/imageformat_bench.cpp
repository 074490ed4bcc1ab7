// What a QMovie pays per frame of a FLIC: the handler's read, then the
// pixmap it makes of the picture, for the 8-bit picture the handler gives
// and for a 32-bit one made from it with a 256-entry table (the alternative).
// BM_ReadAgainstDecode sets the handler's read beside TFlicReader's decode of
// the same frames, pass after pass in turn, for every corpus file the reader
// plays through and for 15-, 16- and 24-bit animations TFlicWriter makes: the
// median over 5 repetitions of its read/decode counter (read_us and decode_us
// a pass beside it) has a bound of 1.2. A file of one picture decodes next to
// nothing a frame (its ring frame changes nothing, or there is none), so
// there the counter shows what the read's own calls into Qt cost.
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
#include <utility>
#include <vector>

#include "FlicHandler.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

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

struct TBenchFile {
    std::string name;
    QByteArray bytes;
};

QByteArray FileBytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The corpus files the reader plays through to their end.
std::vector<TBenchFile> PlayableFiles() {
    std::vector<TBenchFile> files;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(ZOETREL_CORPUS_DIR, failed)) {
        if (!entry.is_regular_file()) continue;
        try {
            zoetrel::TFlicReader reader(entry.path());
            while (reader.Next()) {}
            if (reader.State() == zoetrel::TFlicReader::TState::AtEnd)
                files.push_back({entry.path().filename().string(), FileBytes(entry.path())});
        } catch (const zoetrel::EFlicRefused&) {
        }
    }
    std::sort(files.begin(), files.end(), [](const TBenchFile& a, const TBenchFile& b) { return a.name < b.name; });
    return files;
}

// 40 frames at 320 x 200 of a band that moves over a still background of
// noise, in each colour layout as the writer makes them.
std::vector<TBenchFile> ColourFiles() {
    constexpr int kW = 320, kH = 200, kFrames = 40;
    const std::pair<const char*, zoetrel::TFlicPixels> layouts[] = {
        {"colour-15bit-320x200", zoetrel::TFlicPixels::RGB555},
        {"colour-16bit-320x200", zoetrel::TFlicPixels::RGB565},
        {"colour-24bit-320x200", zoetrel::TFlicPixels::BGR24},
    };
    std::vector<TBenchFile> files;
    for (const auto& [name, pixels] : layouts) {
        const int bpp = zoetrel::BytesPerPixel(pixels);
        zoetrel::TFlicWriterOptions options;
        options.width = kW;
        options.height = kH;
        options.pixels = pixels;
        zoetrel::TMemorySink sink;
        zoetrel::TFlicWriter writer(sink, options);
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * bpp);
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kW * kH; ++i) {
                const int x = i % kW;
                const bool band = x >= 7 * f && x < 7 * f + 24;
                const unsigned value = band ? 0x7C1Fu : (static_cast<unsigned>(i) * 2654435761u) >> 9 & 0x7FFF;
                for (int b = 0; b < bpp; ++b) picture[static_cast<std::size_t>(i) * bpp + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
            writer.AddColourFrame(picture);
        }
        writer.Finish();
        files.push_back({name, QByteArray(reinterpret_cast<const char*>(sink.Bytes().data()), qsizetype(sink.Bytes().size()))});
    }
    return files;
}

// The next frame as a playing QMovie asks for it: after the last, back to
// the first (through the ring frame where there is one).
void ReadNext(zoetrel::qt::FlicHandler& handler, QImage& image) {
    if (!handler.canRead()) handler.jumpToImage(0);
    handler.read(&image);
}

// Reads frame after frame, looping, as a playing QMovie does.
template <typename Present>
void PlayFile(benchmark::State& state, const QByteArray& bytes, Present present) {
    QBuffer buffer;
    buffer.setData(bytes);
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
void BM_ReadAgainstDecode(benchmark::State& state, const QByteArray& bytes) {
    zoetrel::TMemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    zoetrel::TFlicReader reader(source, zoetrel::TFlicReader::TReadMode::Stream, zoetrel::TFlicReader::TAccept::Colours);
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

void BM_Indexed8Pixmap(benchmark::State& state, const QByteArray& bytes) {
    PlayFile(state, bytes, [](const QImage& image) { return QPixmap::fromImage(image).cacheKey(); });
}

void BM_Rgb32Pixmap(benchmark::State& state, const QByteArray& bytes) {
    PlayFile(state, bytes, [](const QImage& image) { return QPixmap::fromImage(Rgb32Of(image)).cacheKey(); });
}

void BM_ReadOnly(benchmark::State& state, const QByteArray& bytes) {
    PlayFile(state, bytes, [](const QImage& image) { return image.cacheKey(); });
}

void RegisterReadAgainstDecode(const TBenchFile& file) {
    benchmark::RegisterBenchmark(("BM_ReadAgainstDecode/" + file.name).c_str(), BM_ReadAgainstDecode, file.bytes)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

void RegisterFor(const TBenchFile& file) {
    benchmark::RegisterBenchmark(("BM_ReadOnly/" + file.name).c_str(), BM_ReadOnly, file.bytes);
    RegisterReadAgainstDecode(file);
    benchmark::RegisterBenchmark(("BM_Indexed8Pixmap/" + file.name).c_str(), BM_Indexed8Pixmap, file.bytes);
    benchmark::RegisterBenchmark(("BM_Rgb32Pixmap/" + file.name).c_str(), BM_Rgb32Pixmap, file.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const TBenchFile& file : PlayableFiles()) RegisterFor(file);
    for (const TBenchFile& file : ColourFiles()) RegisterReadAgainstDecode(file);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
