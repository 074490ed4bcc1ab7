// Other programs' decoders read our GIF and WebP exports as our player's
// pictures: FFmpeg and Pillow for the GIF, Pillow and libwebp's own tools
// (webpmux, dwebp) for the WebP, FFmpeg for PNG frames of colour files, over
// the corpus and files our writer made.
// Needs ffmpeg, Debian's python3 with python3-pil, and the webp tools; each
// missing one skips with a note. Labelled interop.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "ColourFixture.h"
#include "playback/Rig.h"
#include "support/Corpus.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

using THashes = std::vector<std::string>;

bool Installed(const std::string& probe) { return RunShell(probe + " >/dev/null 2>&1").exitCode == 0; }
constexpr const char* kPython = "/usr/bin/python3";

THashes WithoutRepeats(THashes hashes) {
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    return hashes;
}

// Every frame FFmpeg decodes, one raw RGB picture after another, none dropped or repeated.
THashes FfmpegFrames(const std::string& file, int width, int height) {
    const CommandResult r = RunShell("ffmpeg -v error -i " + Quoted(file) + " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::size_t size = static_cast<std::size_t>(width) * height * 3;
    THashes hashes;
    for (std::size_t at = 0; at + size <= r.out.size(); at += size)
        hashes.push_back(Sha256Hex(reinterpret_cast<const std::uint8_t*>(r.out.data() + at), size));
    return hashes;
}

// Pillow's pictures of every frame, as RGB.
THashes PillowFrames(const std::string& file) {
    const std::string script =
        "import hashlib, sys\n"
        "from PIL import Image, ImageSequence\n"
        "for frame in ImageSequence.Iterator(Image.open(sys.argv[1])):\n"
        "    print(hashlib.sha256(frame.convert('RGB').tobytes()).hexdigest())\n";
    const CommandResult r = RunShell(std::string(kPython) + " -c " + Quoted(script) + " " + Quoted(file));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
}

struct TWebpFrame {
    int width = 0, height = 0, x = 0, y = 0;
    bool disposeToBackground = false, blend = false;
};

// webpmux -info: one line per frame after the header line "No.: width height ...".
std::vector<TWebpFrame> WebpFrameList(const std::string& file) {
    const CommandResult r = RunShell("webpmux -info " + Quoted(file));
    std::vector<TWebpFrame> frames;
    bool table = false;
    for (const std::string& line : Lines(r.out)) {
        if (line.rfind("No.:", 0) == 0) table = true;
        if (!table || line.find(':') == std::string::npos || line.rfind("No.:", 0) == 0) continue;
        std::istringstream in(line.substr(line.find(':') + 1));
        TWebpFrame f;
        std::string alpha, dispose, blend;
        int duration = 0;
        in >> f.width >> f.height >> alpha >> f.x >> f.y >> duration >> dispose >> blend;
        f.disposeToBackground = dispose == "background";
        f.blend = blend == "yes";
        frames.push_back(f);
    }
    return frames;
}

// dwebp's RGBA of one picture, through a PAM file.
std::vector<std::uint8_t> DwebpRgba(const std::string& webp, const std::string& pam) {
    const CommandResult r = RunShell("dwebp -quiet " + Quoted(webp) + " -pam -o " + Quoted(pam));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = Slurp(pam);
    const std::size_t header = bytes.find("ENDHDR\n");
    if (header == std::string::npos) return {};
    return std::vector<std::uint8_t>(bytes.begin() + header + 7, bytes.end());
}

// Each frame taken out with webpmux, decoded with dwebp and laid on the
// canvas as a viewer does: blended where its alpha is 0, its rectangle
// cleared afterwards when it disposes to the background.
THashes WebpToolFrames(const std::string& file, int width, int height) {
    const std::string part = file + ".frame.webp", pam = file + ".pam";
    std::vector<TWebpFrame> frames = WebpFrameList(file);
    THashes hashes;
    if (frames.empty()) {  // a still WebP: one picture
        std::vector<std::uint8_t> rgba = DwebpRgba(file, pam);
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        hashes.push_back(Sha256Hex(rgb.data(), rgb.size()));
        return hashes;
    }
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height * 3, 0);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const TWebpFrame& f = frames[n];
        EXPECT_EQ(RunShell("webpmux -get frame " + std::to_string(n + 1) + " " + Quoted(file) + " -o " + Quoted(part)).exitCode, 0);
        const std::vector<std::uint8_t> rgba = DwebpRgba(part, pam);
        if (rgba.size() != static_cast<std::size_t>(f.width) * f.height * 4) {
            ADD_FAILURE() << "frame " << n + 1 << " of " << file << " did not decode";
            return hashes;
        }
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* from = &rgba[(static_cast<std::size_t>(y) * f.width + x) * 4];
                if (f.blend && from[3] == 0) continue;
                std::copy_n(from, 3, &canvas[(static_cast<std::size_t>(f.y + y) * width + f.x + x) * 3]);
            }
        hashes.push_back(Sha256Hex(canvas.data(), canvas.size()));
        if (f.disposeToBackground)
            for (int y = 0; y < f.height; ++y)
                std::fill_n(&canvas[(static_cast<std::size_t>(f.y + y) * width + f.x) * 3], f.width * 3, 0);
    }
    fs::remove(part);
    fs::remove(pam);
    return hashes;
}

struct TInteropCase {
    std::string name, path;
    int width = 0, height = 0;
    THashes expected;  // our player's pictures
};
void PrintTo(const TInteropCase& c, std::ostream* os) { *os << c.name; }

// Pictures of 24 x 10 whose colours change every frame, some frames the same
// as the one before, one only recoloured: written by our FLIC writer.
TInteropCase WriterMade(const std::string& name, TFlicKind kind, int speed) {
    const int width = 24, height = 10, frames = 9;
    const std::string path = TempPath(name);
    TFlicWriter writer(path, {.kind = kind, .width = width, .height = height, .speed = speed, .ringFrame = true});
    TInteropCase c{name, path, width, height, {}};
    std::vector<std::uint8_t> picture(width * height);
    for (int i = 0; i < frames; ++i) {
        if (i % 3 != 2)
            for (int p = 0; p < width * height; ++p) picture[p] = static_cast<std::uint8_t>((p * 7 + i * 13) % 251 * (p % 5 == i % 5));
        TRGB palette[256];
        for (int k = 0; k < 256; ++k)  // FLI keeps 6 bits a channel: multiples of 4 survive it
            palette[k] = {static_cast<std::uint8_t>((k + i * 8) & 0xFC), static_cast<std::uint8_t>((255 - k) & 0xFC),
                          static_cast<std::uint8_t>(i == 4 ? 0 : (k * 4) & 0xFC)};
        writer.AddFrame(picture, palette);
        std::vector<std::uint8_t> rgb;
        for (std::uint8_t index : picture) rgb.insert(rgb.end(), {palette[index].red, palette[index].green, palette[index].blue});
        c.expected.push_back(Sha256Hex(rgb.data(), rgb.size()));
    }
    writer.Finish();
    return c;
}

std::vector<TInteropCase> InteropCases() {
    std::vector<TInteropCase> cases;
    if (!CorpusDir().empty())
        for (const Expected& e : LoadCorpus())
            if (e.open == "ok") cases.push_back({e.file, e.path, e.width, e.height, e.framesSha256});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TInteropCase>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Exports `c` as `format` and lets each decoder read it back.
void ExpectDecodersAgree(const TInteropCase& c) {
    const std::string base = TempPath("interop_" + CaseName({c, 0}));
    for (const char* format : {"gif", "webp"}) {
        SCOPED_TRACE(format);
        const std::string out = base + "." + format;
        fs::remove(out);
        const CommandResult r = RunZoetrel({"export", c.path, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const bool gif = std::string(format) == "gif";
        // A GIF keeps every frame; a WebP shows a frame that changes nothing as a longer one before it.
        auto shown = [gif](const THashes& hashes) { return gif ? hashes : WithoutRepeats(hashes); };
        if (gif && Installed("ffmpeg -version")) {
            EXPECT_EQ(FfmpegFrames(out, c.width, c.height), c.expected) << "FFmpeg";
        }
        if (Installed(std::string(kPython) + " -c 'import PIL'")) {
            EXPECT_EQ(shown(PillowFrames(out)), shown(c.expected)) << "Pillow";
        }
        if (!gif && Installed("webpmux -version") && Installed("dwebp -version")) {
            EXPECT_EQ(shown(WebpToolFrames(out, c.width, c.height)), shown(c.expected)) << "webpmux, dwebp";
        }
        fs::remove(out);
    }
}

class ExportInteropTest : public ::testing::TestWithParam<TInteropCase> {};

TEST_P(ExportInteropTest, OtherDecodersShowOurPictures) { ExpectDecodersAgree(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Corpus, ExportInteropTest, ::testing::ValuesIn(InteropCases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExportInteropTest);

TEST(ExportInteropWriterTest, OtherDecodersShowThePicturesOfFilesOurWriterMade) {
    for (const TInteropCase& c : {WriterMade("interop_writer.flc", TFlicKind::FLC, 33), WriterMade("interop_writer.fli", TFlicKind::FLI, 5)}) {
        SCOPED_TRACE(c.name);
        ExpectDecodersAgree(c);
        fs::remove(c.path);
    }
}

THashes HashesOf(const std::vector<std::vector<std::uint8_t>>& pictures) {
    THashes hashes;
    for (const std::vector<std::uint8_t>& rgb : pictures) hashes.push_back(Sha256Hex(rgb.data(), rgb.size()));
    return hashes;
}

// Files of colour pixels: the GIF and WebP as above, the PNG frames as FFmpeg
// decodes them, and where FFmpeg reads the FLIC file itself (15 and 16 bits),
// its pictures the same as ours.
TEST(ExportInteropWriterTest, OtherDecodersShowThePicturesOfColourFiles) {
    for (const TColourLayout& layout : kColourLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string file = TempFile(std::string("interop_") + layout.name + ".flc", writer::Write(ColourAnimation(layout)));
        const TInteropCase c{layout.name, file, kColourWidth, kColourHeight, HashesOf(ReaderRgb(file))};
        ExpectDecodersAgree(c);
        if (!Installed("ffmpeg -version")) continue;
        const std::string frames = TempPath(std::string("interop_png_") + layout.name);
        fs::remove_all(frames);
        ASSERT_EQ(RunZoetrel({"export", file, frames}).exitCode, 0);
        EXPECT_EQ(FfmpegFrames(frames + "/frame-%05d.png", c.width, c.height), c.expected) << "FFmpeg, PNG";
        if (layout.pixels != TFlicPixels::BGR24) {
            EXPECT_EQ(FfmpegFrames(file, c.width, c.height), c.expected) << "FFmpeg, FLIC";
        }
        fs::remove_all(frames);
        fs::remove(file);
    }
}

TEST(ExportInteropWriterTest, TheDecodersAreThere) {
    const std::string probes[] = {"ffmpeg -version", std::string(kPython) + " -c 'import PIL'", "webpmux -version", "dwebp -version"};
    for (const std::string& probe : probes)
        if (!Installed(probe)) GTEST_SKIP() << "missing (" << probe << "): its comparisons are skipped";
}

}  // namespace
}  // namespace zoetrel::testing
