// The FLIC image-format plugin as a Qt application meets it: QImageReader and
// QMovie on files, buffers and sequential devices, loaded by Qt itself.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicPlayer.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace {

using zoetrel::testing::Expected;
using zoetrel::writer::Bytes;

// The hostile cases below quote this size in their expected texts ("no picture: 0 x 6"), so a
// change here must be followed there.
constexpr int kWidth = 10;
constexpr int kHeight = 6;

// A pipe-like device: no seeking, and at most a few hundred bytes per read.
class SequentialDevice : public QIODevice {
public:
    // Opened in the constructor, so a reader can be given the device as it is.
    explicit SequentialDevice(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The base class counts the bytes that Qt has already taken through readData into its own
    // buffer. Without them, data read ahead would seem to have vanished.
    qint64 bytesAvailable() const override { return data_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        // The cap makes reads come back short, so headers and chunks larger than it arrive in
        // pieces and the handler has to ask again. At the end of the data n is 0 and nothing is
        // copied.
        const qint64 n = std::min({max, qint64{373}, qint64(data_.size()) - at_});
        std::memcpy(out, data_.constData() + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 at_ = 0;
};

// A file that cannot be opened gives an empty array, so the caller then works on an empty device.
QByteArray FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This QByteArray constructor copies, so the result does not depend on `bytes` staying alive.
QByteArray AsQt(const Bytes& bytes) { return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())); }

// SHA-256 of width * height * 3 bytes: red, green, blue per pixel, top row
// first. Read line by line, not converted: Qt 5 converts large images on its
// thread pool, which ThreadSanitizer cannot follow.
std::string PictureSha(const QImage& image) {
    // Palettised images stay as they are and are looked up below; other formats are brought to
    // RGB32, which makes a pixel four bytes whatever the file's layout was.
    const QImage picture = image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_RGB32);
    const QVector<QRgb> colours = picture.colorTable();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(picture.width()) * picture.height() * 3);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // An empty colour table marks the RGB32 case. value() gives 0, which is black, for an
            // index beyond the table, where operator[] would be out of range.
            const QRgb colour = colours.isEmpty() ? reinterpret_cast<const QRgb*>(line)[x] : colours.value(line[x]);
            bytes.insert(bytes.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qBlue(colour))});
        }
    }
    return zoetrel::testing::Sha256Hex(bytes.data(), bytes.size());
}

// The values run from `seed` to `seed` + 4 and start again. A row of 10 holds two such runs, so
// the rows are alike. Pictures of neighbouring seeds differ in every pixel, by one.
Bytes Picture(std::uint8_t seed) {
    Bytes picture(std::size_t{kWidth} * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(seed + i % 5);
    return picture;
}

zoetrel::writer::Chunk MakeChunk(std::uint16_t type, Bytes payload) { return {type, std::move(payload), std::nullopt}; }

// An FLC of `frames` pictures: a palette and a BYTE_RUN, then DELTA_FLC
// frames, and a ring frame back to the first picture when `ring`.
zoetrel::writer::Flic SmallFlic(int frames, bool ring = true) {
    zoetrel::writer::Flic flic;
    flic.width = kWidth;
    flic.height = kHeight;
    flic.speed = 10;
    std::vector<zoetrel::writer::RGB> colors(8);
    // Eight distinct colours are enough for the seeds in use: Picture(2), the highest drawn from
    // SmallFlic(3), reaches index 6.
    for (int i = 0; i < 8; ++i) colors[i] = {std::uint8_t(30 * i), std::uint8_t(200 - i), std::uint8_t(7 * i)};
    zoetrel::writer::Frame first;
    first.chunks = {MakeChunk(zoetrel::COLOR_256, zoetrel::writer::EncodeColor256(colors)),
                    MakeChunk(zoetrel::BYTE_RUN, zoetrel::writer::EncodeByteRun(Picture(0), kWidth, kHeight))};
    flic.frames.push_back(first);
    // The ring frame is one record more than the pictures: SmallFlic(3) writes four records, and
    // SmallFlic(3, false) three.
    const int records = ring ? frames + 1 : frames;
    for (int i = 1; i < records; ++i) {
        zoetrel::writer::Frame frame;
        // `i` reaches `frames` only when there is a ring. For three frames, records 1 and 2 lead
        // to seeds 1 and 2, and record 3 is the delta from seed 2 back to seed 0.
        const Bytes next = i == frames ? Picture(0) : Picture(std::uint8_t(i));
        frame.chunks = {MakeChunk(zoetrel::DELTA_FLC, zoetrel::writer::EncodeDeltaFLC(Picture(std::uint8_t(i - 1)), next, kWidth, kHeight))};
        flic.frames.push_back(frame);
    }
    // The header counts the pictures without the ring frame, so a record beyond this number is
    // what makes the file loop.
    flic.framesField = static_cast<std::uint16_t>(frames);
    return flic;
}

// Qt's own message comes first, then the "Error" text, where the plugin leaves its reason.
std::string ReaderError(QImageReader& reader) {
    return reader.errorString().toStdString() + " / " + reader.text(QStringLiteral("Error")).toStdString();
}

// ---- registration -----------------------------------------------------------------

TEST(Registration, QtListsTheFlicFormatsAndMimeType) {
    // The plugin is not named or loaded here; Qt has to find it by its own search. When this
    // fails, look at the plugin path before the other tests.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char* format : {"fli", "flc", "cel"}) EXPECT_TRUE(formats.contains(format)) << format;
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("video/x-flic"));
    EXPECT_TRUE(QImageReader::imageFormatsForMimeType("video/x-flic").contains("flc"));
}

// What the module needs at run time: the codec library and this Qt's Gui,
// nothing of the player (its library, SDL2, fonts) or of Qt's widgets.
TEST(Registration, ThePluginNeedsOnlyTheCodecLibraryAndQtGui) {
    QProcess readelf;
    // The path of the plugin is a macro set by the build. With -d, readelf prints the dynamic
    // section, whose NEEDED entries are the libraries linked directly.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(ZOETREL_QT_PLUGIN_FILE)});
    ASSERT_TRUE(readelf.waitForFinished()) << "readelf";
    QStringList needed;
    // An entry ends in a name in brackets, such as [libQt6Gui.so.6]. The text after '[' is taken
    // and its last character, the ']', dropped.
    for (const QByteArray& line : readelf.readAllStandardOutput().split('\n'))
        if (line.contains("(NEEDED)")) needed << QString::fromUtf8(line.mid(line.indexOf('[') + 1).chopped(1));
    EXPECT_TRUE(needed.contains(QStringLiteral("libzoetrel-codec.so.0"))) << needed.join(' ').toStdString();
    // arg() fills both places of %1, so with Qt 6 this reads libQt6Gui.so.6.
    EXPECT_TRUE(needed.contains(QStringLiteral("libQt%1Gui.so.%1").arg(QT_VERSION_MAJOR))) << needed.join(' ').toStdString();
    // The match is case-sensitive: libZoetrel is unwanted, while libzoetrel-codec, required above,
    // does not match.
    const QRegularExpression unwanted(QStringLiteral("^lib(Zoetrel|SDL2|freetype|fontconfig|X11|Qt\\dWidgets)"));
    for (const QString& library : needed) EXPECT_FALSE(unwanted.match(library).hasMatch()) << library.toStdString();
}

// ---- the corpus -------------------------------------------------------------------

class CorpusFiles : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override {
        // An entry without a path stands for a missing corpus, so its tests are skipped rather
        // than failed.
        if (GetParam().path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    }

    // Reads the next `count` images and compares them with shas[first...].
    static void ReadsPictures(QImageReader& reader, const std::vector<std::string>& shas, std::size_t first, int count) {
        // A failed ASSERT leaves this helper, not the test that called it. at() throws if the list
        // has fewer hashes than the images asked for.
        for (int i = 0; i < count; ++i) {
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << "image " << i << ": " << ReaderError(reader);
            ASSERT_EQ(PictureSha(image), shas.at(first + i)) << "image " << i << " (picture " << first + i << ")";
        }
    }
};

class Openable : public CorpusFiles {};

TEST_P(Openable, ReadsEveryFrameAndLoopsThroughTheRingFrame) {
    const Expected& e = GetParam();
    QImageReader reader(QString::fromStdString(e.path));
    ASSERT_TRUE(reader.canRead()) << ReaderError(reader);
    EXPECT_EQ(reader.format(), e.format == "FLI" ? "fli" : "flc");
    EXPECT_EQ(reader.size(), QSize(e.width, e.height));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.imageCount(), e.frames);
    EXPECT_EQ(reader.nextImageDelay(), e.speed);
    // No image has been read yet; after the last one the number is frames - 1.
    EXPECT_EQ(reader.currentImageNumber(), -1);

    ReadsPictures(reader, e.framesSha256, 0, e.frames);
    EXPECT_EQ(reader.currentImageNumber(), e.frames - 1);
    // After the last image the reader reports the end even in a looping file, so a loop over
    // canRead() finishes. Going round again takes a jump to image 0.
    EXPECT_FALSE(reader.canRead());
    EXPECT_TRUE(reader.read().isNull());
    // In Qt's terms -1 repeats for ever and 0 plays once, so a ring frame is what makes the file
    // loop.
    EXPECT_EQ(reader.loopCount(), e.ring ? -1 : 0);

    if (!e.ring) return;
    // The second pass starts with the ring frame's picture, and so does the third.
    ASSERT_TRUE(reader.jumpToImage(0));
    // loopSha256 counts pictures from the very start, across passes. With ten frames the second
    // pass is entries 10 to 19, and the third begins at entry 20.
    ReadsPictures(reader, e.loopSha256, e.frames, e.frames);
    ASSERT_TRUE(reader.jumpToImage(0));
    ReadsPictures(reader, e.loopSha256, 2 * e.frames, 1);
}

TEST_P(Openable, ReadsEveryFrameFromASequentialDevice) {
    const Expected& e = GetParam();
    // Declared before the reader, and so destroyed after it, as the reader keeps using the device.
    SequentialDevice device(FileBytes(e.path));
    QImageReader reader(&device);
    ASSERT_TRUE(reader.canRead()) << ReaderError(reader);
    // The count is known before any image has been read, although a pipe cannot be searched to its
    // end and back.
    EXPECT_EQ(reader.imageCount(), e.frames);
    ReadsPictures(reader, e.framesSha256, 0, e.frames);
    // Nothing to go back to: a pipe plays once.
    EXPECT_EQ(reader.loopCount(), 0);
    EXPECT_FALSE(reader.jumpToImage(0));
}

INSTANTIATE_TEST_SUITE_P(Files, Openable, ::testing::ValuesIn(zoetrel::testing::CorpusParams(true)),
                         zoetrel::testing::CorpusTestName);

// Gives a default Expected when the name is not listed.
Expected CorpusFile(const std::string& name) {
    for (Expected& e : zoetrel::testing::LoadCorpus())
        if (e.file == name) return e;
    return {};
}

// A real pipe: the file arrives in pieces of the pipe's size, with waits between.
TEST(Process, ReadsEveryFrameFromAPipe) {
    if (zoetrel::testing::CorpusDir().empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    const Expected e = CorpusFile("APACHE.FLI");
    QProcess cat;
    cat.start(QStringLiteral("cat"), {QString::fromStdString(e.path)}, QIODevice::ReadOnly);
    ASSERT_TRUE(cat.waitForStarted());
    // The first bytes must be there before the reader looks at the header. No event loop runs in
    // this test, so later waits for more of the file have to happen inside the reads.
    ASSERT_TRUE(cat.waitForReadyRead());
    QImageReader reader(&cat);
    ASSERT_EQ(reader.imageCount(), e.frames) << ReaderError(reader);
    for (int i = 0; i < e.frames; ++i) {
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << "image " << i << ": " << ReaderError(reader);
        ASSERT_EQ(PictureSha(image), e.framesSha256[i]) << "image " << i;
    }
    // Lets cat end by itself before its QProcess is destroyed, which would otherwise kill it.
    cat.waitForFinished();
}

class Jumpable : public CorpusFiles {};

TEST_P(Jumpable, JumpsGiveThePicturesOfDecodingUpToThem) {
    const Expected& e = GetParam();
    QImageReader reader(QString::fromStdString(e.path));
    const int last = e.frames - 1;
    const int middle = e.frames / 2;
    struct Step {
        int jump;
        bool ok;
    };
    // Forward, backward, to the image already next, to the one just read, and out of range (which changes nothing).
    for (const Step step : {Step{last, true}, Step{middle, true}, Step{middle + 1, true}, Step{middle + 1, true},
                            Step{e.frames, false}, Step{-1, false}}) {
        ASSERT_EQ(reader.jumpToImage(step.jump), step.ok) << "jump to " << step.jump;
        if (!step.ok) continue;
        // A jump places the reader before its target: the current number is that of the image
        // ahead of it, and the read that follows gives the target.
        EXPECT_EQ(reader.currentImageNumber(), step.jump - 1);
        ReadsPictures(reader, e.framesSha256, static_cast<std::size_t>(step.jump), 1);
    }
    // The last good step read middle + 1 and the refused jumps moved nothing, so middle + 2 is
    // next. This call passes over it, and the read gives middle + 3: image 8 of ten.
    ASSERT_TRUE(reader.jumpToNextImage());
    ReadsPictures(reader, e.framesSha256, static_cast<std::size_t>(middle + 3), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, Jumpable, ::testing::ValuesIn(zoetrel::testing::CorpusParams(true, 3)),
                         zoetrel::testing::CorpusTestName);

class Broken : public CorpusFiles {};

TEST_P(Broken, GivesNoPictureAndSaysWhy) {
    const Expected& e = GetParam();
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "file");
        QFile file(QString::fromStdString(e.path));
        SequentialDevice pipe(FileBytes(e.path));
        // The cast gives both branches of the conditional one pointer type.
        QImageReader reader(sequential ? static_cast<QIODevice*>(&pipe) : &file);
        std::vector<QImage> read;
        // The bound ends the loop should a reader go on giving pictures. It lies above the limit
        // of 4000 frames that the hostile cases expect.
        for (int i = 0; i < 5000; ++i) {
            QImage image = reader.read();
            if (image.isNull()) break;
            read.push_back(image);
        }
        // Every broken file of the corpus fails in its first record.
        EXPECT_TRUE(read.empty());
        // With an unsupported format the file was not taken for a FLIC at all, so no reason is
        // asked for. A file that was taken for one must have left a reason.
        if (reader.error() != QImageReader::UnsupportedFormatError) {
            EXPECT_NE(reader.text(QStringLiteral("Error")), QString());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Broken, ::testing::ValuesIn(zoetrel::testing::CorpusParams(false)),
                         zoetrel::testing::CorpusTestName);

// ---- colour files -----------------------------------------------------------------

struct ColourLayout {
    const char* name;
    std::uint16_t magic, depth;
    // The layout of the pixels in the file, which also sets the bytes per pixel of the test
    // pictures.
    zoetrel::TFlicPixels pixels;
    QImage::Format format;  // what Qt is given
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct, so it must stay in the type's namespace.
void PrintTo(const ColourLayout& layout, std::ostream* os) { *os << layout.name; }

// Depth alone does not settle the layout: 16 bits are 5-5-5 under the FLC magic and 5-6-5 under
// the FLX one. Format_RGB16 is Qt's name for 5-6-5.
const ColourLayout kColourLayouts[] = {
    {"FLC15", zoetrel::FLC_MAGIC, 15, zoetrel::TFlicPixels::RGB555, QImage::Format_RGB555},
    {"FLC16", zoetrel::FLC_MAGIC, 16, zoetrel::TFlicPixels::RGB555, QImage::Format_RGB555},
    {"FLX16", zoetrel::FLX_MAGIC, 16, zoetrel::TFlicPixels::RGB565, QImage::Format_RGB16},
    {"FLC24", zoetrel::FLC_MAGIC, 24, zoetrel::TFlicPixels::BGR24, QImage::Format_BGR888},
};

// Lines of an odd number of pixels, so that no line ends on a word.
constexpr int kColourWidth = 7;
// A line takes 14 bytes at two bytes a pixel and 21 at three, while Qt pads image lines to 16 and
// 24. A picture copied in one block would shift from the second line on.
constexpr int kColourHeight = 3;

// Picture `seed` in the layout's bytes; its first pixels are the darkest and the brightest.
Bytes ColourPicture(const ColourLayout& layout, unsigned seed) {
    const int bpp = zoetrel::BytesPerPixel(layout.pixels);
    Bytes picture;
    for (unsigned k = 0; k < unsigned{kColourWidth} * kColourHeight; ++k) {
        // Apart from the two fixed pixels, the product scatters neighbouring values; it wraps as
        // unsigned arithmetic does. The shift leaves 24 bits, enough for three bytes. `seed` moves
        // the sequence by 31 places, more than the picture's 21 pixels.
        const unsigned value = k == 0 ? 0 : k == 1 ? 0xFFFFFFu : ((k + 31 * seed) * 2654435761u) >> 8;
        for (int b = 0; b < bpp; ++b) picture.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    // The top bit of a 5-5-5 pixel carries no colour, so it is cleared in the second byte of each
    // pair: the brightest pixel becomes 0x7FFF.
    if (layout.pixels == zoetrel::TFlicPixels::RGB555)
        for (std::size_t i = 1; i < picture.size(); i += 2) picture[i] &= 0x7F;
    return picture;
}

// DTA_BRUN lines of one literal packet each.
Bytes LiteralRuns(const Bytes& picture, int bpp) {
    Bytes runs;
    const std::size_t line = std::size_t{kColourWidth} * static_cast<std::size_t>(bpp);
    for (std::size_t at = 0; at < picture.size(); at += line) {
        // The line opens with a packet count of 0, then a negative count, -7, which marks seven
        // pixels written out. At two bytes a pixel a line thus takes 2 + 14 = 16 bytes.
        runs.insert(runs.end(), {0, static_cast<std::uint8_t>(-kColourWidth)});
        runs.insert(runs.end(), picture.begin() + static_cast<long>(at), picture.begin() + static_cast<long>(at + line));
    }
    return runs;
}

// A copy, a delta of two pixels on line 1, run-length lines, and a ring frame back to the first picture.
zoetrel::writer::Flic ColourFlic(const ColourLayout& layout) {
    const int bpp = zoetrel::BytesPerPixel(layout.pixels);
    zoetrel::writer::Flic flic;
    flic.magic = layout.magic;
    flic.depth = layout.depth;
    flic.width = kColourWidth;
    flic.height = kColourHeight;
    flic.speed = 30;
    const Bytes first = ColourPicture(layout, 0);
    // The first three pairs are little-endian words: one line to change, -1 to skip a line, one
    // packet. The last two bytes are the packet's column skip and its pixel count.
    Bytes delta = {1, 0, 0xFF, 0xFF, 1, 0, 3, 2};  // one line, after a skip of one: from column 3, two pixels
    const Bytes two = ColourPicture(layout, 5);
    // The bytes must match the packet's count of two pixels. They are the picture's first two, so
    // column 3 turns darkest and column 4 brightest.
    delta.insert(delta.end(), two.begin(), two.begin() + 2 * bpp);
    // Each chunk gets a frame record of its own, so the three encodings are decoded one after the
    // other, each over the picture before it.
    for (const zoetrel::writer::Chunk& chunk : {MakeChunk(zoetrel::DTA_COPY, first), MakeChunk(zoetrel::DTA_LC, delta),
                                                MakeChunk(zoetrel::DTA_BRUN, LiteralRuns(ColourPicture(layout, 9), bpp)),
                                                MakeChunk(zoetrel::DTA_COPY, first)})
        flic.frames.push_back({{chunk}, {}, {}, {}});
    // Four records are written but three are counted, which makes the last one the ring frame.
    flic.framesField = 3;
    return flic;
}

// Each pixel's red, green and blue as Qt reads them from the image, one by one.
Bytes QtRgb(const QImage& image) {
    Bytes rgb;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // pixel() takes account of the image's format and line padding, so the comparison does
            // not depend on how the handler laid out the memory.
            const QRgb colour = image.pixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qBlue(colour))});
        }
    return rgb;
}

Bytes ReaderRgb(const zoetrel::TFlicFrame& frame) {
    const std::vector<std::uint8_t> rgba = zoetrel::ToRGBA(frame);
    Bytes rgb;
    // ToRGBA gives four bytes a pixel; the fourth is left out to match QtRgb.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i + 3));
    return rgb;
}

// The pictures the codec's reader gives, around the loop `shown` times, as RGB.
std::vector<Bytes> ReaderPictures(const Bytes& file, int shown) {
    zoetrel::TMemorySource source(file);
    // This mode takes the colour layouts, and the held-image tests below use it for palettised
    // files too.
    zoetrel::TFlicReader reader(source, zoetrel::TFlicReader::TReadMode::Stream, zoetrel::TFlicReader::TAccept::Colours);
    // With Loop on, Next() goes from the last picture through the ring frame. For three pictures,
    // entry 3 is the ring frame's picture and entry 4 is picture 1 again.
    reader.Loop(true);
    std::vector<Bytes> pictures;
    for (int i = 0; i < shown; ++i) pictures.push_back(ReaderRgb(*reader.Next()));
    return pictures;
}

class ColourFiles : public ::testing::TestWithParam<ColourLayout> {};

TEST_P(ColourFiles, GiveImagesOfTheirOwnFormatWithTheReadersColoursAroundTheLoop) {
    const ColourLayout& layout = GetParam();
    const Bytes file = zoetrel::writer::Write(ColourFlic(layout));
    // Seven pictures of a three-picture file are two whole passes and the start of a third.
    const std::vector<Bytes> expected = ReaderPictures(file, 7);
    // Makes sure that neighbouring pictures differ, as a handler that gave one picture twice would
    // otherwise go unnoticed.
    ASSERT_NE(expected[0], expected[1]);
    ASSERT_NE(expected[1], expected[2]);
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "buffer");
        QBuffer buffer;
        buffer.setData(AsQt(file));
        SequentialDevice pipe(AsQt(file));
        QImageReader reader(sequential ? static_cast<QIODevice*>(&pipe) : &buffer);
        ASSERT_TRUE(reader.canRead()) << ReaderError(reader);
        EXPECT_EQ(reader.format(), "flc");
        EXPECT_EQ(reader.size(), QSize(kColourWidth, kColourHeight));
        EXPECT_EQ(reader.imageFormat(), layout.format);
        EXPECT_EQ(reader.imageCount(), 3);
        EXPECT_EQ(reader.nextImageDelay(), 30);
        // A pipe cannot go back, so it is read for its single pass of three.
        const std::size_t passes = sequential ? 3 : expected.size();
        for (std::size_t shown = 0; shown < passes; ++shown) {
            // Jumps before pictures 3 and 6, the starts of the second and third pass; the reader
            // does not go round by itself.
            if (shown > 0 && shown % 3 == 0) {
                ASSERT_TRUE(reader.jumpToImage(0));
            }
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << "shown " << shown << ": " << ReaderError(reader);
            EXPECT_EQ(image.format(), layout.format);
            ASSERT_EQ(QtRgb(image), expected[shown]) << "shown " << shown;
        }
        EXPECT_EQ(reader.loopCount(), sequential ? 0 : -1);
    }
}

// An animation as the library's writer makes it (its own choice of chunks
// per frame): a band that moves over a still background.
Bytes WrittenColourFlic(const ColourLayout& layout) {
    constexpr int kW = 33, kH = 17, kFrames = 6;
    const int bpp = zoetrel::BytesPerPixel(layout.pixels);
    zoetrel::TFlicWriterOptions options;
    options.width = kW;
    options.height = kH;
    options.speed = 50;
    options.pixels = layout.pixels;
    zoetrel::TMemorySink sink;
    zoetrel::TFlicWriter writer(sink, options);
    for (int f = 0; f < kFrames; ++f) {
        Bytes picture;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The band is five columns wide and moves by four: columns 0 to 4 in frame 0, 20
                // to 24 in frame 5, which stays inside the 33. The background depends on the
                // position alone, so a frame differs from the one before just around the band.
                const bool band = x >= 4 * f && x < 4 * f + 5;
                // The product is taken before the shift, which leaves 23 bits of it. The band's
                // value falls by 977 a row and is still 17135 in row 16, so it does not wrap.
                const unsigned value = band ? 0x7FFFu - 977u * static_cast<unsigned>(y) : 2654435761u * static_cast<unsigned>(x + kW * y) >> 9;
                for (int b = 0; b < bpp; ++b) picture.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
            }
        writer.AddColourFrame(picture);
    }
    // Has to come before the sink's bytes are taken, as it completes the file.
    writer.Finish();
    return sink.Bytes();
}

TEST_P(ColourFiles, AnimationsTheWriterMakesShowTheReadersPictures) {
    const ColourLayout& layout = GetParam();
    // The writer is told the pixel layout and not the magic, so this case would produce the same
    // file as FLC15.
    if (layout.magic == zoetrel::FLC_MAGIC && layout.depth == 16) GTEST_SKIP() << "the writer makes 16-bit files as FLX";
    const Bytes file = WrittenColourFlic(layout);
    // Twelve pictures are two passes of six, hence the jump at 6 below.
    const std::vector<Bytes> expected = ReaderPictures(file, 12);
    QBuffer buffer;
    buffer.setData(AsQt(file));
    QImageReader reader(&buffer);
    ASSERT_EQ(reader.imageCount(), 6) << ReaderError(reader);
    EXPECT_EQ(reader.imageFormat(), layout.format);
    EXPECT_EQ(reader.loopCount(), -1);
    for (std::size_t shown = 0; shown < expected.size(); ++shown) {
        if (shown == 6) {
            ASSERT_TRUE(reader.jumpToImage(0));
        }
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << "shown " << shown << ": " << ReaderError(reader);
        ASSERT_EQ(QtRgb(image), expected[shown]) << "shown " << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColourFiles, ::testing::ValuesIn(kColourLayouts),
                         [](const ::testing::TestParamInfo<ColourLayout>& info) { return std::string(info.param.name); });

// ---- images the host holds --------------------------------------------------------

struct HeldCase {
    std::string name;
    Bytes file;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldImages : public ::testing::TestWithParam<HeldCase> {};

// Each image read is kept while the handler goes on, around the loop and
// back by a jump: every one still shows the picture it was read with, and
// each read has a cache key of its own.
TEST_P(HeldImages, KeepTheirPicturesWhileTheHandlerGoesOn) {
    const Bytes& file = GetParam().file;
    // Five pictures of three-picture files: one pass and two more after the loop.
    const std::vector<Bytes> expected = ReaderPictures(file, 5);
    QBuffer buffer;
    buffer.setData(AsQt(file));
    QImageReader reader(&buffer);
    std::vector<QImage> held;
    for (std::size_t shown = 0; shown < expected.size(); ++shown) {
        if (shown == 3) {
            ASSERT_TRUE(reader.jumpToImage(0));
        }
        held.push_back(reader.read());
        ASSERT_FALSE(held.back().isNull()) << ReaderError(reader);
    }
    // Goes back by a jump rather than round the loop, while the images of both passes are still
    // held.
    ASSERT_TRUE(reader.jumpToImage(1));
    const QImage again = reader.read();
    EXPECT_EQ(QtRgb(again), expected[1]);
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(QtRgb(held[i]), expected[i]) << "held image " << i;
        // Compares each held image with those before it, so two reads that shared a key show up
        // even when they lie far apart.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(held[i].cacheKey(), held[j].cacheKey()) << i << " and " << j;
    }
}

// A host that reads into one image: the next picture is decoded in the same
// memory, Qt still sees a new image each time, and the read after the last
// leaves the last picture.
TEST_P(HeldImages, AnImageReadIntoAgainTakesEachPictureInItsMemory) {
    const Bytes& file = GetParam().file;
    const std::vector<Bytes> expected = ReaderPictures(file, 3);
    QBuffer buffer;
    buffer.setData(AsQt(file));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    std::vector<qint64> keys;
    const uchar* memory = nullptr;
    for (std::size_t shown = 0; shown < expected.size(); ++shown) {
        ASSERT_TRUE(reader.read(&image)) << ReaderError(reader);
        // The image is null until the first read, so its memory can be noted only now. constBits()
        // does not detach; bits() could move the pixels and spoil the comparison.
        if (shown == 0) memory = image.constBits();
        EXPECT_EQ(image.constBits(), memory) << "shown " << shown;
        EXPECT_EQ(QtRgb(image), expected[shown]) << "shown " << shown;
        keys.push_back(image.cacheKey());
    }
    // A cache that goes by the key would keep showing the old picture if the key stayed the same
    // while the pixels changed.
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_FALSE(reader.read(&image));
    EXPECT_EQ(QtRgb(image), expected.back());
}

std::vector<HeldCase> HeldCases() {
    std::vector<HeldCase> cases = {{"palettised", zoetrel::writer::Write(SmallFlic(3))}};
    // Image 1 differs from image 0 by its colours alone.
    zoetrel::writer::Flic recoloured = SmallFlic(3);
    // Record 1 now carries two colours and no pixels, so image 1 shows the indices of image 0. The
    // next delta still lands on Picture(2), because it rewrites every pixel. The ring frame brings
    // no palette, so the second pass starts with the new colours, unlike image 0.
    recoloured.frames[1].chunks = {MakeChunk(zoetrel::COLOR_256, zoetrel::writer::EncodeColor256({{250, 1, 2}, {3, 250, 4}}))};
    cases.push_back({"new_colours_alone", zoetrel::writer::Write(recoloured)});
    for (const ColourLayout& layout : kColourLayouts) cases.push_back({layout.name, zoetrel::writer::Write(ColourFlic(layout))});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, HeldImages, ::testing::ValuesIn(HeldCases()),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

// ---- content detection ------------------------------------------------------------

TEST(ContentDetection, AFlicUnderAnotherNameOrFormatIsStillRead) {
    const QByteArray flic = AsQt(zoetrel::writer::Write(SmallFlic(2)));
    const QString png = QString::fromStdString(::testing::TempDir()) + QStringLiteral("flic_named.png");
    {
        // The block closes the file, so its bytes are written out before the reader opens it.
        QFile out(png);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(flic);
    }
    QBuffer plain;
    plain.setData(flic);
    QImageReader named(png);
    QImageReader unnamed(&plain);
    for (QImageReader* reader : {&named, &unnamed}) {
        const QImage image = reader->read();
        ASSERT_FALSE(image.isNull()) << ReaderError(*reader);
        // The format comes from the contents, not from the .png in the name.
        EXPECT_EQ(reader->format(), "flc");
        EXPECT_EQ(image.size(), QSize(kWidth, kHeight));
    }
    QFile::remove(png);
}

// ---- hostile input ----------------------------------------------------------------

struct HostileCase {
    std::string name;
    Bytes file;
    // These reads have to succeed, so the case also shows that what comes before the damage is
    // still given.
    int goodImages;      // images read before the failure
    std::string reason;  // part of the reason given; empty: not taken for a FLIC
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Record 0 stays sound, so the first image can be read and the failure belongs to the second.
Bytes WithFrameOne(zoetrel::writer::Frame frame) {
    zoetrel::writer::Flic flic = SmallFlic(3);
    flic.frames[1] = std::move(frame);
    return zoetrel::writer::Write(flic);
}

std::vector<HostileCase> HostileCases() {
    using zoetrel::writer::Flic;
    using zoetrel::writer::Frame;
    std::vector<HostileCase> cases;
    const Bytes good = zoetrel::writer::Write(SmallFlic(3));
    // With no bytes there is nothing to recognise, which is why the reason is empty and the test
    // expects an unsupported format.
    cases.push_back({"empty", {}, 0, ""});
    // A FLIC header has 128 bytes. These 100 still hold the magic, so the file is taken for a FLIC
    // and the reason names where it ends.
    cases.push_back({"shorter_than_header", Bytes(good.begin(), good.begin() + 100), 0, "the file ends at offset 100"});
    struct HeaderCase {
        std::string name;
        std::uint16_t frames, width, height;
        std::string reason;
    };
    // The frame count and the sides lie one past their limits. 16384 x 4097 keeps within the limit
    // for a side and is one row more than 64 Mi pixels, so the area has to be refused.
    for (const HeaderCase& h : {HeaderCase{"no_frames", 0, kWidth, kHeight, "no frames"},
                                HeaderCase{"too_many_frames", 4001, kWidth, kHeight, "too many frames: 4001 (the limit is 4000)"},
                                HeaderCase{"no_pixels", 3, 0, kHeight, "no picture: 0 x 6"},
                                HeaderCase{"too_wide", 3, 16385, 1, "picture too large: 16385 x 1 (the limit is 16384 a side)"},
                                HeaderCase{"too_many_pixels", 3, 16384, 4097, "picture too large: 16384 x 4097"}}) {
        // Only header fields change; the chunks still encode a 10 x 6 picture. The refusal must
        // therefore come from the header, with no image read.
        Flic flic = SmallFlic(3);
        flic.framesField = h.frames;
        flic.width = h.width;
        flic.height = h.height;
        cases.push_back({h.name, zoetrel::writer::Write(flic), 0, h.reason});
    }
    Flic colours = SmallFlic(3);
    colours.depth = 12;
    cases.push_back({"unknown_depth", zoetrel::writer::Write(colours), 0, "unsupported colour depth: 12 bits per pixel"});
    Frame frame;
    frame.chunks = {MakeChunk(zoetrel::DELTA_FLC, Bytes(4, 0))};
    // A chunk's own header takes 6 bytes, so a size of 2 cannot be true.
    frame.chunks[0].sizeField = 2;
    cases.push_back({"chunk_below_its_header", WithFrameOne(frame), 1, "frame record 1 at offset"});
    frame.chunks[0].sizeField = 5000;
    cases.push_back({"chunk_past_the_file", WithFrameOne(frame), 1, "frame record 1 at offset"});
    // Refused before a byte of it is held, even from a pipe that never ends.
    frame.chunks[0].sizeField = 0xFFFFFF00u;
    // 0xFFFFFF00 is 4294967040; less the 6 bytes of the chunk header, that is the 4294967034 in
    // the reason.
    cases.push_back({"chunk_beyond_any_picture", WithFrameOne(frame), 1, "inside a 4294967034-byte chunk payload"});
    frame = {};
    frame.sizeField = 8;
    cases.push_back({"frame_below_its_header", WithFrameOne(frame), 1, "frame size 8 is below its 16-byte header"});
    frame = {};
    // The record holds no chunks at all, so it is the count field that must be refused.
    frame.chunkCountField = 101;
    cases.push_back({"too_many_chunks", WithFrameOne(frame), 1, "101 chunks (a frame record holds at most 100)"});
    // Written without a ring frame, so the cut falls in the record of image 2 and two images
    // remain good. With one, the cut would hit the ring frame instead.
    const Bytes noRing = zoetrel::writer::Write(SmallFlic(3, false));
    cases.push_back({"cut_in_the_last_frame", Bytes(noRing.begin(), noRing.end() - 5), 2,
                     "the file ends at offset " + std::to_string(noRing.size() - 5)});
    // One copy chunk stands for a whole picture of 16 Mi pixels that the file does not hold.
    Flic huge = SmallFlic(1);
    huge.width = 16384;
    huge.height = 1024;
    // The header promises 16384 x 1024 = 16777216 pixels and the chunk brings 16 bytes, so the
    // first record has to fail.
    huge.frames[0].chunks = {MakeChunk(zoetrel::FLI_COPY, Bytes(16, 1))};
    cases.push_back({"copy_of_a_huge_picture", zoetrel::writer::Write(huge), 0, "frame record 0 at offset"});
    return cases;
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWhereTheFileBreaksAndSaysWhy) {
    const HostileCase& c = GetParam();
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "buffer");
        QBuffer buffer;
        buffer.setData(AsQt(c.file));
        SequentialDevice pipe(AsQt(c.file));
        // The format is named here, yet contents that are no FLIC must still be refused, as the
        // empty file shows.
        QImageReader reader(sequential ? static_cast<QIODevice*>(&pipe) : &buffer, "flc");
        for (int i = 0; i < c.goodImages; ++i) ASSERT_FALSE(reader.read().isNull()) << "image " << i << ": " << ReaderError(reader);
        EXPECT_TRUE(reader.read().isNull());
        // Read a second time because a failure has to last: the reader must not go on with the
        // record after the broken one.
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_FALSE(reader.canRead());
        if (c.reason.empty()) {
            EXPECT_EQ(reader.error(), QImageReader::UnsupportedFormatError);
        } else {
            // Looks for part of the text, since the reasons also hold offsets that are not
            // repeated in the cases.
            EXPECT_NE(reader.text(QStringLiteral("Error")).indexOf(QString::fromStdString(c.reason)), -1) << ReaderError(reader);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The host's limit holds before anything of the picture is allocated.
TEST(AllocationLimit, APictureBeyondTheHostsLimitIsRefused) {
    zoetrel::writer::Flic flic = SmallFlic(1);
    flic.width = 1024;
    flic.height = 512;
    // A BLACK chunk has no payload, so the file stays tiny while its picture is large.
    flic.frames[0].chunks = {MakeChunk(zoetrel::BLACK, {})};
    const QByteArray bytes = AsQt(zoetrel::writer::Write(flic));
    // The limit is a setting of the whole process, so the old value is kept and put back for the
    // tests that follow.
    const int limit = QImageReader::allocationLimit();
    // The picture has 1024 x 512 pixels: 512 KiB at one byte each, 2 MiB at four. It is to be
    // refused at 1 MB, so four bytes count, although the image is palettised. A limit of 0 turns
    // the check off.
    for (const int mb : {1, 0}) {
        SCOPED_TRACE(mb);
        QImageReader::setAllocationLimit(mb);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        EXPECT_EQ(image.isNull(), mb == 1) << ReaderError(reader);
        if (mb == 1) {
            EXPECT_NE(reader.text(QStringLiteral("Error")).indexOf(QStringLiteral("allocation limit")), -1);
        }
    }
    QImageReader::setAllocationLimit(limit);
}
#endif

// ---- QMovie -----------------------------------------------------------------------

// Plays until `frames` frames were shown or the movie finished, and gives
// each shown frame's number and picture.
struct Played {
    std::vector<int> numbers;
    std::vector<std::string> shas;
    std::vector<int> delays;
    // Tells a movie that ended by itself from one stopped after the wanted number of frames or by
    // the timer.
    bool finished = false;
};

Played Play(QMovie& movie, std::size_t frames) {
    Played played;
    QEventLoop loop;
    // `loop` is the context of both connections, so they end with it and no signal can reach
    // `played` after the function has returned.
    QObject::connect(&movie, &QMovie::frameChanged, &loop, [&](int number) {
        played.numbers.push_back(number);
        // The picture is hashed inside the slot, because the movie replaces its current image with
        // the next frame.
        played.shas.push_back(PictureSha(movie.currentImage()));
        played.delays.push_back(movie.nextFrameDelay());
        if (played.numbers.size() == frames) loop.quit();
    });
    QObject::connect(&movie, &QMovie::finished, &loop, [&] {
        played.finished = true;
        loop.quit();
    });
    // A guard against a movie that never ends, not a measure of its pace.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Started after both connections are made, so the first frame's signal is not missed.
    movie.start();
    loop.exec();
    movie.stop();
    return played;
}

TEST(Movie, LoopsThroughTheRingFrame) {
    const std::string dir = zoetrel::testing::CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    const Expected sun = CorpusFile("SUN.CEL");
    // Pins the file the test was written for before its hashes are used.
    ASSERT_EQ(sun.frames, 10);
    QMovie movie(QString::fromStdString(sun.path));
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), sun.frames);
    const Played played = Play(movie, sun.loopSha256.size());
    // A looping movie does not finish, so the run must have ended at the wanted number of frames.
    ASSERT_FALSE(played.finished);
    ASSERT_EQ(played.shas.size(), sun.loopSha256.size());
    for (std::size_t i = 0; i < played.shas.size(); ++i) {
        // The numbers start again at 0 with each pass, while loopSha256 goes on counting: shown 10
        // is number 0 with the ring frame's picture.
        EXPECT_EQ(played.numbers[i], static_cast<int>(i % sun.frames)) << "shown " << i;
        EXPECT_EQ(played.shas[i], sun.loopSha256[i]) << "shown " << i;
    }
}

TEST(Movie, PlaysColourFilesRoundTheLoop) {
    for (const ColourLayout& layout : kColourLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes file = zoetrel::writer::Write(ColourFlic(layout));
        // Five pictures take the movie past the ring frame, with the numbers 0, 1, 2, 0, 1.
        const std::vector<Bytes> expected = ReaderPictures(file, 5);
        QBuffer buffer;
        buffer.setData(AsQt(file));
        QMovie movie(&buffer);
        ASSERT_TRUE(movie.isValid());
        EXPECT_EQ(movie.frameCount(), 3);
        const Played played = Play(movie, expected.size());
        ASSERT_EQ(played.shas.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(played.numbers[i], static_cast<int>(i % 3)) << "shown " << i;
            // Both sides are hashes of red, green and blue bytes from the top row down, so the
            // codec's bytes can be compared with PictureSha's result.
            EXPECT_EQ(played.shas[i], zoetrel::testing::Sha256Hex(expected[i].data(), expected[i].size())) << "shown " << i;
        }
    }
}

TEST(Movie, PlaysOnceWithoutARingFrameAtTheFilesDelay) {
    zoetrel::writer::Flic flic = SmallFlic(3, false);
    flic.speed = 500;
    QBuffer buffer;
    buffer.setData(AsQt(zoetrel::writer::Write(flic)));
    QMovie movie(&buffer);
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 3);
    EXPECT_EQ(movie.loopCount(), 0);
    // The speed is a percentage: 1000 is ten times as fast and turns the file's 500 ms into 50.
    movie.setSpeed(1000);
    // More frames than the file can give, so this returns when the movie finishes by itself.
    const Played played = Play(movie, 100);
    EXPECT_TRUE(played.finished);
    EXPECT_EQ(played.numbers, (std::vector<int>{0, 1, 2}));
    // QMovie takes the time it spent reading a frame off that frame's delay
    // (500 ms at ten times the speed), so a delay is at most the file's.
    for (int delay : played.delays) {
        EXPECT_GT(delay, 0);
        EXPECT_LE(delay, 50);
    }
}

}  // namespace
