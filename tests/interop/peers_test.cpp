// Files our writer makes, decoded by FFmpeg and Pillow as black boxes, show
// the same RGB pictures frame for frame as the frames given to the writer
// (and as our own reader shows). A table of animations, and every real
// corpus file re-encoded, in FLI and FLC, with and without the ring frame.
//
// Colours: we and Pillow turn a 6-bit FLI value v into v * 4 (63 gives 252),
// FFmpeg into (v << 2) | (v >> 4) (63 gives 255); FFmpeg's frames are
// compared against that scaling of our colours. FFmpeg also gives the ring
// frame (the first picture again), Pillow and our reader stop before it.
// Pillow shows every frame in the first frame's palette (it reads no later
// palette chunk): its frames are compared against the pictures in that
// palette, which still checks every index and all 256 first colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::interop {
namespace {

namespace fs = std::filesystem;
using Picture = std::vector<std::uint8_t>;
using Palette = std::array<TRGB, 256>;
using Rgb = std::vector<std::uint8_t>;  // 3 bytes a pixel, one frame after another

struct Frame {
    Picture picture;
    Palette palette{};
};

struct Animation {
    std::string name;
    int width = 0, height = 0;
    std::vector<Frame> frames;
};

// ---- the table of animations -------------------------------------------------

constexpr int kFrames = 4;

Palette Ramp(int shift) {
    Palette palette;
    for (int i = 0; i < 256; ++i) {
        const int k = (i + shift) & 0xFF;
        palette[i] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k * 7)};
    }
    return palette;
}

// Entries that are black (every fourth one and the last) are used by the
// pictures too: a reader that starts from a palette of its own shows them.
Palette WithBlacks(Palette palette) {
    for (int i = 0; i < 256; i += 4) palette[i] = {0, 0, 0};
    palette[255] = {0, 0, 0};
    palette[63] = {255, 255, 255};
    return palette;
}

Picture Bands(int width, int height) {
    Picture p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(1 + (x / 5 + y / 3) % 254);
    return p;
}

Picture Moved(int width, int height, int t) {
    Picture p = Bands(width, height);
    const int side = std::max(1, std::min(width, height) / 3);
    for (int y = 0; y < side && y + t < height; ++y)
        for (int x = 0; x < side; ++x) p[static_cast<std::size_t>(y + t) * width + (x + 2 * t) % width] = static_cast<std::uint8_t>(200 + (x * y) % 50);
    return p;
}

Picture Noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(static_cast<std::size_t>(width) * height);
    for (auto& v : p) v = static_cast<std::uint8_t>(random());
    return p;
}

std::vector<Animation> Table() {
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {64, 1}, {97, 61}, {321, 203}, {320, 200}, {640, 480}};
    std::vector<Animation> table;
    for (auto [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const Palette palette = WithBlacks(Ramp(0));
        auto add = [&](const std::string& kind, const std::function<Frame(int)>& frame) {
            Animation a{kind + "_" + size, w, h, {}};
            for (int t = 0; t < kFrames; ++t) a.frames.push_back(frame(t));
            table.push_back(std::move(a));
        };
        add("still", [&](int) { return Frame{Bands(w, h), palette}; });
        add("moving", [&](int t) { return Frame{Moved(w, h, t), palette}; });
        add("noise", [&](int t) { return Frame{Noise(w, h, static_cast<unsigned>(t + 1)), palette}; });
        add("black", [&](int t) { return Frame{t == 1 ? Bands(w, h) : Picture(Bands(w, h).size(), 0), palette}; });
        add("cycle", [&](int t) { return Frame{Bands(w, h), WithBlacks(Ramp(t * 3))}; });
        add("palette_only", [&](int t) {
            Palette changed = palette;
            for (int i = 0; i < t; ++i) changed[1 + 5 * i] = {static_cast<std::uint8_t>(40 * i), 9, 200};
            return Frame{t == 3 ? Moved(w, h, 1) : Bands(w, h), changed};
        });
    }
    return table;
}

// ---- what each decoder shows ---------------------------------------------------

struct Written {
    std::string name;
    fs::path file;
    bool fli = false;
    bool ring = false;
    std::vector<Frame> frames;  // as given, in the colours the file stores
};

enum class TPeer { Ours, Ffmpeg, Pillow };

Rgb ToRgb(std::span<const std::uint8_t> picture, std::span<const TRGB, 256> palette) {
    Rgb rgb;
    rgb.reserve(picture.size() * 3);
    for (std::uint8_t index : picture) rgb.insert(rgb.end(), {palette[index].red, palette[index].green, palette[index].blue});
    return rgb;
}

// As the writer stores colours: FLI keeps 6 bits, rounded to the nearest.
Palette Stored(const Palette& palette, bool fli) {
    if (!fli) return palette;
    Palette out;
    for (int i = 0; i < 256; ++i) {
        auto six = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(63, (v + 2) / 4) * 4); };
        out[i] = {six(palette[i].red), six(palette[i].green), six(palette[i].blue)};
    }
    return out;
}

std::uint8_t FfmpegSixBit(std::uint8_t value) {
    const int v = value / 4;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

Rgb ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Rgb(std::istreambuf_iterator<char>(in), {});
}

std::vector<Rgb> Split(const Rgb& all, std::size_t frameBytes) {
    std::vector<Rgb> frames;
    for (std::size_t at = 0; frameBytes > 0 && at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    return frames;
}

std::vector<Rgb> OurFrames(const fs::path& file) {
    std::vector<Rgb> frames;
    TFlicReader reader(file);
    while (const TFlicFrame* frame = reader.Next()) frames.push_back(ToRgb(frame->Pixels, frame->Palette));
    return frames;
}

class Peers : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
            GTEST_SKIP() << "ffmpeg or Pillow (python3-pil) is not installed";
        dir_ = fs::path(::testing::TempDir()) / ("zoetrel_interop_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty() && !std::getenv("ZOETREL_INTEROP_KEEP")) fs::remove_all(dir_);
    }

    void Write(const Animation& a, bool fli, bool ring) {
        Written w{a.name + (fli ? ".fli" : ".flc") + (ring ? "" : " (no ring)"), dir_ / (a.name + (ring ? "" : "_noring") + (fli ? ".fli" : ".flc")), fli, ring, {}};
        TFlicWriter writer(w.file, {.kind = fli ? TFlicKind::FLI : TFlicKind::FLC, .width = a.width, .height = a.height, .speed = 50, .ringFrame = ring});
        for (const Frame& f : a.frames) {
            writer.AddFrame(f.picture, f.palette);
            w.frames.push_back({f.picture, Stored(f.palette, fli)});
        }
        writer.Finish();
        written_.push_back(std::move(w));
    }

    // Frame i as the peer should show it (the ring frame is picture 0).
    static Rgb Expected(const Written& w, std::size_t i, TPeer peer) {
        const Frame& frame = w.frames[i < w.frames.size() ? i : 0];
        Rgb rgb = ToRgb(frame.picture, peer == TPeer::Pillow ? w.frames[0].palette : frame.palette);
        if (peer == TPeer::Ffmpeg && w.fli)
            for (std::uint8_t& v : rgb) v = FfmpegSixBit(v);
        return rgb;
    }

    // One decoder's frames against the expected ones: the frame count, then
    // every frame; a line for each file that differs.
    void Compare(const std::string& decoder, const Written& w, const std::vector<Rgb>& shown, TPeer peer) {
        const std::size_t wanted = w.frames.size() + (peer == TPeer::Ffmpeg && w.ring ? 1 : 0);
        int wrong = 0, first = -1;
        for (std::size_t i = 0; i < std::max(shown.size(), wanted); ++i) {
            if (i >= shown.size() || i >= wanted) {
                ++wrong;
            } else if (shown[i] != Expected(w, i, peer) && wrong++ == 0) {
                first = static_cast<int>(i);
            }
        }
        if (wrong) {
            ADD_FAILURE() << decoder << ": " << w.name << ": " << shown.size() << " frames for " << wanted << ", "
                          << wrong << " wrong" << (first >= 0 ? ", the first frame " + std::to_string(first) : "");
            ++failures_;
        }
    }

    void DecodeAndCompare() {
        CompareOurs();
        CompareFfmpeg();
        ComparePillow();
        std::printf("%zu files decoded by our reader, FFmpeg and Pillow; %d differ\n", written_.size(), failures_);
    }

    void CompareOurs() {
        for (const Written& w : written_) Compare("our reader", w, OurFrames(w.file), TPeer::Ours);
    }

    // Four ffmpeg processes at a time; each frame as it is, no frame dropped or repeated.
    void CompareFfmpeg() {
        const fs::path list = dir_ / "ffmpeg.list";
        {
            std::ofstream out(list);
            for (const Written& w : written_) out << w.file.string() << '\n';
        }
        const std::string command = "xargs -P 4 -I {} -d '\\n' ffmpeg -nostdin -v error -y -i {} -f rawvideo -pix_fmt rgb24 "
                                    "-fps_mode passthrough {}.ffmpeg.rgb < '" + list.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const Written& w : written_) {
            const TFlicReader header(w.file);
            const std::size_t frameBytes = static_cast<std::size_t>(header.Width()) * header.Height() * 3;
            Compare("FFmpeg", w, Split(ReadAll(w.file.string() + ".ffmpeg.rgb"), frameBytes), TPeer::Ffmpeg);
        }
    }

    void ComparePillow() {
        const fs::path list = dir_ / "pillow.list", answers = dir_ / "pillow.answers";
        {
            std::ofstream out(list);
            for (const Written& w : written_) out << w.file.string() << '\t' << w.file.string() << ".pillow.rgb\n";
        }
        const std::string command = "/usr/bin/python3 '" ZOETREL_PILLOW_FRAMES "' < '" + list.string() + "' > '" + answers.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(answers);
        for (const Written& w : written_) {
            std::string answer;
            std::getline(in, answer);
            if (answer.rfind("error", 0) == 0) {
                ADD_FAILURE() << "Pillow: " << w.name << ": " << answer;
                ++failures_;
                continue;
            }
            const TFlicReader header(w.file);
            const std::size_t frameBytes = static_cast<std::size_t>(header.Width()) * header.Height() * 3;
            Compare("Pillow", w, Split(ReadAll(w.file.string() + ".pillow.rgb"), frameBytes), TPeer::Pillow);
        }
    }

    // GIMP 2.10's FLI loader reads only the first frame when run in batch
    // (file-fli-load takes no frame range): that frame is compared, as a
    // picture in RGB.
    void CompareGimpFirstFrames() {
        const fs::path script = dir_ / "first_frame.scm";
        std::ofstream(script) << "(define (first-frame in out) (let* ((image (car (file-fli-load 1 in in)))"
                                 " (layer (car (gimp-image-get-active-layer image)))) (gimp-image-convert-rgb image)"
                                 " (file-png-save-defaults 1 image layer out out) (gimp-image-delete image)))\n";
        std::string command = "gimp-console-2.10 -i -d -f";
        for (const Written& w : written_)
            command += " -b '(begin (load \"" + script.string() + "\") (first-frame \"" + w.file.string() + "\" \"" +
                       w.file.string() + ".gimp.png\"))'";
        command += " -b '(gimp-quit 0)' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const fs::path list = dir_ / "gimp.list", answers = dir_ / "gimp.answers";
        {
            std::ofstream out(list);
            for (const Written& w : written_) out << w.file.string() << ".gimp.png\t" << w.file.string() << ".gimp.rgb\n";
        }
        const std::string convert = "/usr/bin/python3 '" ZOETREL_PILLOW_FRAMES "' < '" + list.string() + "' > '" + answers.string() + "'";
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
        for (const Written& w : written_) {
            const Rgb shown = ReadAll(w.file.string() + ".gimp.rgb");
            if (shown != Expected(w, 0, TPeer::Ours)) {
                ADD_FAILURE() << "GIMP: " << w.name << ": the first frame differs" << (shown.empty() ? " (not loaded)" : "");
                ++failures_;
            }
        }
        std::printf("%zu files' first frames decoded by GIMP; %d differ\n", written_.size(), failures_);
    }

    void WriteTable() {
        for (const Animation& a : Table())
            for (bool fli : {false, true})
                for (bool ring : {true, false}) Write(a, fli, ring);
    }

    fs::path dir_;
    std::vector<Written> written_;
    int failures_ = 0;
};

TEST_F(Peers, ShowTheTableOfAnimationsAsWritten) {
    WriteTable();
    DecodeAndCompare();
}

// Label interop-gimp: GIMP takes about a second a file, so it runs only when
// asked for (ZOETREL_INTEROP_GIMP=1), on the table's distinct first frames.
TEST_F(Peers, GimpShowsTheFirstFrameOfTheTable) {
    if (!std::getenv("ZOETREL_INTEROP_GIMP")) GTEST_SKIP() << "set ZOETREL_INTEROP_GIMP=1 to run GIMP";
    if (std::system("command -v gimp-console-2.10 >/dev/null 2>&1") != 0) GTEST_SKIP() << "GIMP 2.10 is not installed";
    for (const Animation& a : Table()) {
        const std::string kind = a.name.substr(0, a.name.find('_'));
        if (kind == "still" || kind == "moving" || kind == "noise" || kind == "black")
            for (bool fli : {false, true}) Write(a, fli, true);
    }
    CompareGimpFirstFrames();
}

// Each well-formed corpus file's pictures, as our reader shows them, written
// again in both kinds (its ring frame kept) and decoded by every peer.
TEST_F(Peers, ShowTheCorpusReencoded) {
    if (testing::CorpusDir().empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    for (const testing::Expected& e : testing::LoadCorpus()) {
        if (e.open != "ok") continue;
        TFlicReader reader(e.path);
        Animation a{fs::path(e.path).stem().string(), reader.Width(), reader.Height(), {}};
        while (const TFlicFrame* frame = reader.Next()) {
            Frame f{Picture(frame->Pixels.begin(), frame->Pixels.end()), {}};
            std::copy(frame->Palette.begin(), frame->Palette.end(), f.palette.begin());
            a.frames.push_back(std::move(f));
        }
        if (reader.State() == TFlicReader::TState::Refused) continue;  // a damaged file's good frames are not the point here
        for (bool fli : {false, true}) Write(a, fli, reader.HasRingFrame());
    }
    DecodeAndCompare();
}

}  // namespace
}  // namespace zoetrel::interop
