// qt_reader FILE: prints "FORMAT WIDTHxHEIGHT IMAGES images" as QImageReader
// reads FILE, or why it cannot; exits 0 only when every image is read.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QByteArray format = reader.format();
    int read = 0;
    QImage image;
    while (reader.read(&image)) ++read;
    std::printf("%s %dx%d %d images\n", format.constData(), image.width(), image.height(), read);
    if (read == 0) std::fprintf(stderr, "qt_reader: %s\n", qPrintable(reader.errorString()));
    return read > 0 && read == reader.imageCount() ? 0 : 1;
}
