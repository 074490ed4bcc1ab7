#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt 5's offscreen platform never frees its screen, which LeakSanitizer reports; its minimal one does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QT_VERSION_MAJOR == 5 ? "minimal" : "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
