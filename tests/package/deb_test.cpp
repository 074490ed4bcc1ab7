// Builds the Debian packages (scripts/deb.sh, lintian included), unpacks them
// into a scratch root with dpkg -x and builds examples/host against that
// root, so the packages hold what a Debian user and a developer need.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/Animation.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;

using zoetrel::testing::ReadText;

class DebianPackages : public ::testing::Test {
protected:
    void SetUp() override {
        if (ZOETREL_SANITIZED) GTEST_SKIP() << "runs in the plain build";
        if (std::system("command -v dpkg-buildpackage >/dev/null && test -x /usr/bin/dh") != 0)
            GTEST_SKIP() << "dpkg-buildpackage or debhelper is not installed";
        work_ = fs::path(ZOETREL_BINARY_DIR) / "deb-test";
        fs::remove_all(work_);
        fs::create_directories(work_);
    }

    bool Run(const std::string& command, const std::string& logName) {
        return zoetrel::testing::RunLogged(command, work_, logName);
    }

    fs::path work_;
};

TEST_F(DebianPackages, InstallIntoAScratchRootAndBuildTheHostAgainstThem) {
    const fs::path debs = work_ / "deb", root = work_ / "root";
    ASSERT_TRUE(Run("JOBS=2 " ZOETREL_SOURCE_DIR "/scripts/deb.sh " + debs.string(), "deb"));
    // NAME_VERSION-REVISION_ARCH.deb, whatever the packaging revision.
    auto debOf = [&](const std::string& package) {
        for (const auto& entry : fs::directory_iterator(debs)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(package + "_" ZOETREL_VERSION "-", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".deb") == 0)
                return entry.path();
        }
        return fs::path("missing-" + package + ".deb");
    };
    std::vector<std::string> packages = {"libzoetrel0", "libzoetrel-dev", "zoetrel"};
    if (ZOETREL_WITH_QT) packages.insert(packages.end(), {"libzoetrelqt0", "libzoetrelqt-dev"});
    for (const std::string& package : packages) {
        const fs::path deb = debOf(package);
        ASSERT_TRUE(Run("dpkg -x " + deb.string() + " " + root.string(), "unpack-" + package));
        const fs::path doc = root / "usr/share/doc" / package;
        EXPECT_NE(ReadText(doc / "copyright").find("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
                  std::string::npos) << package;
        EXPECT_TRUE(fs::exists(doc / "changelog.Debian.gz")) << package;
    }
    ASSERT_TRUE(Run("dpkg-deb -f " + debOf("zoetrel").string() + " Depends", "depends"));
    EXPECT_NE(ReadText(work_ / "depends.log").find("libzoetrel0 (>= " ZOETREL_VERSION ")"), std::string::npos)
        << ReadText(work_ / "depends.log");

    ASSERT_TRUE(Run("dpkg-architecture -qDEB_HOST_MULTIARCH", "multiarch"));
    std::string multiarch = ReadText(work_ / "multiarch.log");
    multiarch.erase(multiarch.find_last_not_of('\n') + 1);
    const fs::path lib = root / "usr/lib" / multiarch;
    for (const char* file : {"libZoetrel.so.0", "libZoetrelPlatform.so.0", "libZoetrel.so", "cmake/Zoetrel/ZoetrelConfig.cmake",
                             "pkgconfig/zoetrel.pc"})
        EXPECT_TRUE(fs::exists(lib / file)) << file;
    if (ZOETREL_WITH_QT) {
        EXPECT_TRUE(fs::exists(lib / "libZoetrelQt.so.0"));
        EXPECT_TRUE(fs::exists(lib / "cmake/ZoetrelQt/ZoetrelQtConfig.cmake"));
    }
    EXPECT_TRUE(fs::exists(root / "usr/share/man/man1/zoetrel.1.gz"));
    const std::string zoetrel = (root / "usr/bin/zoetrel").string();
    EXPECT_TRUE(Run("readelf -d " + (lib / "libZoetrel.so.0").string() + " | grep -q 'SONAME.*libZoetrel.so.0'", "soname"));
    EXPECT_TRUE(Run("! readelf -S " + zoetrel + " " + (lib / "libZoetrel.so.0").string() + " | grep -q debug_info", "stripped"));
    EXPECT_TRUE(Run("! readelf -d " + zoetrel + " | grep -q -E 'RPATH|RUNPATH'", "runpath"));

    const std::string libraryPath = "LD_LIBRARY_PATH=" + lib.string() + " ";
    EXPECT_TRUE(Run(libraryPath + zoetrel + " --version | grep -qx 'zoetrel " ZOETREL_VERSION "'", "version"));
    EXPECT_TRUE(Run(libraryPath + zoetrel + " play --headless --frames 2 --speed 0", "sample")) << "plays its sample";

    const std::string cmake = ZOETREL_CMAKE_COMMAND;
    const fs::path host = work_ / "host";
    ASSERT_TRUE(Run(cmake + " -S " ZOETREL_SOURCE_DIR "/examples/host -B " + host.string() +
                        " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" + (root / "usr").string(),
                    "configure"));
    ASSERT_TRUE(Run(cmake + " --build " + host.string(), "build"));
    const fs::path animation = work_ / "five.flc";
    zoetrel::testing::WriteMovingAnimation(animation.string(), 40, 30, 5);
    ASSERT_TRUE(Run(libraryPath + "timeout 30 " + (host / "zoetrel_host").string() + " " + animation.string(), "run"));
    EXPECT_NE(ReadText(work_ / "run.log").find("frames played: 5"), std::string::npos) << ReadText(work_ / "run.log");
}

}  // namespace
