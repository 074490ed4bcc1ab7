// Builds the Debian packages (scripts/deb.sh, lintian included), unpacks them
// into a scratch root with dpkg -x and builds examples/host against that
// root, so the packages hold what a Debian user and a developer need; then
// runs the clients of the image loaders (gdk-pixbuf-thumbnailer, a Qt 6 and a
// Qt 5 program), the thumbnailer and the MIME type from that root.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/Animation.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;

using zoetrel::testing::ReadText;

// One long test builds the packages into work_/deb, unpacks them all into the single root
// work_/root, and checks the result from there. Commands go through Run, whose logs in work_
// double as data: later steps read dependency fields, the multiarch name and lintian's tags out of
// them. The Check... helpers rely on what the test body made first, namely the deb.log, the
// unpacked root and the 40 x 30 animation of five frames. An ASSERT inside a helper leaves that
// helper alone, so the helpers after it still run.
class DebianPackages : public ::testing::Test {
protected:
    // A GTEST_SKIP here also keeps the test body from running, so nothing below needs to repeat
    // these conditions.
    void SetUp() override {
        if (ZOETREL_SANITIZED) GTEST_SKIP() << "runs in the plain build";
        if (std::system("command -v dpkg-buildpackage >/dev/null && test -x /usr/bin/dh") != 0)
            GTEST_SKIP() << "dpkg-buildpackage or debhelper is not installed";
        work_ = fs::path(ZOETREL_BINARY_DIR) / "deb-test";
        // Packages left by an earlier run must go: debOf takes the first file that fits, whatever
        // its revision, and the root would keep files that a package no longer ships.
        fs::remove_all(work_);
        fs::create_directories(work_);
    }

    // The log for logName is read back as work_/logName.log, so a name whose log is needed later
    // must not be reused; helpers that run per package or per Qt version put that in the name.
    bool Run(const std::string& command, const std::string& logName) {
        return zoetrel::testing::RunLogged(command, work_, logName);
    }

    // Every lintian tag deb.sh printed, but the first upload's own.
    void CheckLintianSaysNothingButTheFirstUpload() {
        // The `!` negates the whole pipeline, whose status is that of the last grep. With only the
        // allowed tag in the log, grep -v prints nothing and returns 1, which becomes success.
        EXPECT_TRUE(Run("! grep -E '^[EW]: ' " + (work_ / "deb.log").string() + " | grep -v initial-upload-closes-no-bugs",
                        "lintian"));
    }

    // A GTK or Qt program that installs a loader gets the codec, never the player's libraries.
    template <typename DebOf>
    void CheckTheLoadersNeedNoSdlQtOrFreetype(const DebOf& debOf) {
        for (const char* package :
             {"flic-pixbuf-loader", "libzoetrel-codec0", "qt6-image-formats-plugin-flic", "qt5-image-formats-plugin-flic"}) {
            const std::string name = package;
            // A plugin that this build leaves out has no .deb; debOf would return its missing-
            // name and the ASSERT below would end the loop.
            if ((name.starts_with("qt6") && !ZOETREL_WITH_QT) || (name.starts_with("qt5") && !ZOETREL_WITH_QT5)) continue;
            const std::string log = std::string("depends-") + package;
            // With a field name after the file, dpkg-deb -f prints just that field's value.
            ASSERT_TRUE(Run("dpkg-deb -f " + debOf(package).string() + " Depends", log));
            const std::string depends = ReadText(work_ / (log + ".log"));
            // These are substring searches, so a version or suffix after the name does not matter.
            // "libzoetrel0" does not match "libzoetrel-codec0", the one library of the player's
            // family that a loader may need.
            for (const char* unwanted : {"sdl", "freetype", "fontconfig", "libzoetrel0", "libqt6widgets", "libqt5widgets"})
                EXPECT_EQ(depends.find(unwanted), std::string::npos) << package << " depends on " << depends;
            // The Qt plugins cannot do without Qt itself, so for them only the widgets libraries
            // above are barred. For the other two packages any "qt" is too much.
            if (!name.ends_with("image-formats-plugin-flic")) {
                EXPECT_EQ(depends.find("qt"), std::string::npos) << package << " depends on " << depends;
            }
        }
    }

    // gdk-pixbuf finds the packaged loader through a cache made as the
    // package's trigger makes it; GIO the packaged MIME type.
    void CheckThePixbufLoaderAndTheDesktopFiles(const fs::path& lib, const std::string& libraryPath, const fs::path& animation) {
        const fs::path module = lib / "gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-flic.so";
        ASSERT_TRUE(fs::exists(module));
        const fs::path share = work_ / "root/usr/share";
        for (const char* file : {"thumbnailers/zoetrel.thumbnailer", "applications/zoetrel.desktop", "mime/packages/zoetrel.xml",
                                 "icons/hicolor/scalable/apps/zoetrel.svg"})
            EXPECT_TRUE(fs::exists(share / file)) << file;
        // The variable names the cache both for the query tool, which writes it, and for the
        // thumbnailer, which reads it, so the system's own cache is left alone.
        const std::string cache = "GDK_PIXBUF_MODULE_FILE=" + (work_ / "loaders.cache").string() + " ";
        // Debian keeps the query tool outside PATH, hence the question to pkg-config. Given a
        // module by name, it lists that module instead of scanning the system's folder.
        ASSERT_TRUE(Run(libraryPath + cache + "$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0) --update-cache " +
                            module.string(), "query-loaders"));
        // update-mime-database wants a folder with a packages/ subfolder; this one sits under the
        // XDG_DATA_HOME set below, so the user's own database is not touched.
        const fs::path mime = work_ / "xdg/mime";
        fs::create_directories(mime / "packages");
        fs::copy_file(share / "mime/packages/zoetrel.xml", mime / "packages/zoetrel.xml", fs::copy_options::overwrite_existing);
        ASSERT_TRUE(Run("update-mime-database " + mime.string(), "update-mime"));
        // Without an extension the type can only come from the file's content.
        const fs::path bare = work_ / "no-extension";
        fs::copy_file(animation, bare, fs::copy_options::overwrite_existing);
        // Under GNOME xdg-mime asks GIO, which finds the scratch database through XDG_DATA_HOME.
        const std::string desktop = "XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME=" + (work_ / "xdg").string() + " ";
        EXPECT_TRUE(Run(desktop + "xdg-mime query filetype " + bare.string() + " | grep -qx video/x-flic", "mime-type"));
        // 40 x 30 into a 20-pixel square: 20 x 15, by gdk-pixbuf's own thumbnailer and by ours.
        const std::string png = (work_ / "thumbnail.png").string();
        EXPECT_TRUE(Run(libraryPath + cache + desktop + "gdk-pixbuf-thumbnailer -s 20 " + bare.string() + " " + png +
                            " && file " + png + " | grep -q 'PNG image data, 20 x 15'", "pixbuf-thumbnailer"));
        // The same name is used again: a picture left by gdk-pixbuf would let the next check pass
        // without our thumbnailer writing one.
        fs::remove(png);
        EXPECT_TRUE(Run(libraryPath + (work_ / "root/usr/bin/zoetrel").string() + " thumbnail -s 20 " + bare.string() + " " +
                            png + " && file " + png + " | grep -q 'PNG image data, 20 x 15'", "zoetrel-thumbnail"));
    }

    // A Qt 6 or Qt 5 program reads every picture through the packaged plugin.
    void CheckTheQtPlugin(const std::string& qt, const fs::path& lib, const std::string& libraryPath, const fs::path& animation) {
        const std::string cmake = ZOETREL_CMAKE_COMMAND;
        // Both Qt versions may be checked in one run, so each gets a build folder of its own.
        const fs::path build = work_ / ("qt" + qt + "-reader");
        ASSERT_TRUE(Run(cmake + " -S " ZOETREL_SOURCE_DIR "/tests/package/qt-reader -B " + build.string() + " -DQT=" + qt +
                            " -DCMAKE_BUILD_TYPE=Release && " + cmake + " --build " + build.string(), "qt" + qt + "-reader-build"));
        // The offscreen platform needs no display. The expected line holds the size and frame
        // count that the test body gave the animation; change them together.
        EXPECT_TRUE(Run(libraryPath + "QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=" + (lib / ("qt" + qt + "/plugins")).string() +
                            " " + (build / "qt_reader").string() + " " + animation.string() + " | grep -qx 'flc 40x30 5 images'",
                        "qt" + qt + "-reader"));
    }

    fs::path work_;
};

TEST_F(DebianPackages, InstallIntoAScratchRootAndBuildTheHostAgainstThem) {
    const fs::path debs = work_ / "deb", root = work_ / "root";
    // The script's output lands in deb.log, where the lintian check looks for tags at the end.
    ASSERT_TRUE(Run("JOBS=2 " ZOETREL_SOURCE_DIR "/scripts/deb.sh " + debs.string(), "deb"));
    // NAME_VERSION-REVISION_ARCH.deb, whatever the packaging revision.
    auto debOf = [&](const std::string& package) {
        for (const auto& entry : fs::directory_iterator(debs)) {
            const std::string name = entry.path().filename().string();
            // The "_" after the name keeps libzoetrel0 from matching a longer name such as
            // libzoetrel0-dbgsym, the "-" ends the version, and the suffix leaves out other build
            // results such as .changes files.
            if (name.rfind(package + "_" ZOETREL_VERSION "-", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".deb") == 0)
                return entry.path();
        }
        // No such file exists, so the dpkg command given this path fails and its log names the
        // package.
        return fs::path("missing-" + package + ".deb");
    };
    std::vector<std::string> packages = {"libzoetrel-codec0", "libzoetrel0", "libzoetrel-dev", "zoetrel", "flic-pixbuf-loader"};
    if (ZOETREL_WITH_QT)
        packages.insert(packages.end(), {"libzoetrelqt0", "libzoetrelqt-dev", "qt6-image-formats-plugin-flic"});
    if (ZOETREL_WITH_QT5) packages.push_back("qt5-image-formats-plugin-flic");
    for (const std::string& package : packages) {
        const fs::path deb = debOf(package);
        // dpkg -x only extracts: no maintainer script or trigger runs and no root rights are
        // needed. That is why the loader cache and the MIME database are made by hand later.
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
    // Drops the newline that ends the command's output, which would otherwise become part of every
    // path below. For output of newlines only, npos + 1 wraps to 0 and the string becomes empty.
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
    // With no path built in, the program finds its libraries here only through the LD_LIBRARY_PATH
    // set below.
    EXPECT_TRUE(Run("! readelf -d " + zoetrel + " | grep -q -E 'RPATH|RUNPATH'", "runpath"));

    // The closing space lets this stand as a prefix before any command.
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
    // A player that hangs is ended after 30 seconds, and timeout's own status then fails the step.
    ASSERT_TRUE(Run(libraryPath + "timeout 30 " + (host / "zoetrel_host").string() + " " + animation.string(), "run"));
    EXPECT_NE(ReadText(work_ / "run.log").find("frames played: 5"), std::string::npos) << ReadText(work_ / "run.log");

    CheckLintianSaysNothingButTheFirstUpload();
    CheckTheLoadersNeedNoSdlQtOrFreetype(debOf);
    CheckThePixbufLoaderAndTheDesktopFiles(lib, libraryPath, animation);
    if (ZOETREL_WITH_QT) CheckTheQtPlugin("6", lib, libraryPath, animation);
    if (ZOETREL_WITH_QT5) CheckTheQtPlugin("5", lib, libraryPath, animation);
}

}  // namespace
