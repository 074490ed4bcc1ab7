// What the Qt tests share: the Qt backend for each case, Qt's own event loop
// as the only pump, and pictures read back from widgets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/backends/QtBackend.h"
#include "platform/ui/Application.h"
#include "support/Corpus.h"

namespace zoetrel::testing {

class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(zp::UseQt(&error)) << error;
    }
    void TearDown() override { zp::Application->UseHeadless(); }
};

// Runs Qt's event loop, and nothing else, until done() holds or timeoutMs
// passed: whatever the synchronize queue does meanwhile, Qt's loop made it run.
inline bool RunQtUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// R G B bytes per pixel, top row first: the form the corpus hashes.
inline std::vector<std::uint8_t> RgbBytes(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        const std::uint8_t* row = rgb.constScanLine(y);
        bytes.insert(bytes.end(), row, row + static_cast<std::size_t>(rgb.width()) * 3);
    }
    return bytes;
}

inline std::string Sha256Of(const QImage& image) {
    const std::vector<std::uint8_t> bytes = RgbBytes(image);
    return Sha256Hex(bytes.data(), bytes.size());
}

// The corpus file's expected outcome, or null (with the reason) when there is none.
inline const Expected* FindCorpusFile(const std::vector<Expected>& corpus, const std::string& file) {
    for (const Expected& expected : corpus)
        if (expected.file == file) return &expected;
    return nullptr;
}

}  // namespace zoetrel::testing
