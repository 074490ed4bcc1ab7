// Every command that reads a FLIC file ends a failure the same way: one line
// on stderr, "zoetrel COMMAND: FILE: reason", and exit code 1; in a window
// also the component's own box where it shows one, and a box with the file
// and the reason. A table of commands and modes against files that cannot be
// read or are refused.
#include "support/RunZoetrel.h"

#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "writer/FlicWriter.h"

namespace zoetrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLoadError = "There was an error while attempting to load the selected file.";

// The component's message for a record refused or cut short while streaming.
enum class TRunMessage { LoadError, Stopped };

struct BadInput {
    const char* name;
    std::string reason;  // after "FILE: "
    // Where the component finds the fault: opening reads the header (every
    // mode) or the whole file (memory); a streaming run reads the records.
    bool inHeader;
    TRunMessage streamed;
    bool raisedInMemory;  // an I/O error, which Open raises instead of showing
    std::string infoReason = {};  // where the codec's reader words it otherwise
};

struct Mode {
    const char* name;
    std::vector<std::string> command;  // FILE is appended; export gets OUTDIR too
    bool streams;
    bool window;
};

writer::Flic OneFrame() {
    writer::Flic flic;
    flic.width = 8;
    flic.height = 4;
    flic.speed = 10;
    const std::vector<std::uint8_t> picture(32, 5);
    flic.frames = {{{{15, writer::EncodeByteRun(picture, 8, 4), {}}}, {}, {}, {}}, {{{13, {}, {}}}, {}, {}, {}}};
    return flic;
}

std::string PngBytes(int side) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

class FailureLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zoetrel_failures_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::string Save(const char* name, const std::string& bytes) const {
        writer::WriteFile(Path(name), writer::Bytes(bytes.begin(), bytes.end()));
        return Path(name);
    }
    std::string Save(const char* name, const writer::Bytes& bytes) const {
        writer::WriteFile(Path(name), bytes);
        return Path(name);
    }

    // Each bad input made in the temporary folder, with the file it is in.
    std::vector<std::pair<std::string, BadInput>> BadInputs() const {
        writer::Flic manyFrames = OneFrame();
        manyFrames.framesField = 5000;
        writer::Flic shortChunk = OneFrame();
        shortChunk.frames[0].chunks[0].sizeField = 2;
        const writer::Bytes whole = writer::Write(OneFrame());
        const std::size_t payloadAt = 128 + 16 + 6;
        const writer::Bytes cut(whole.begin(), whole.begin() + payloadAt + 3);
        const std::string payload = std::to_string(OneFrame().frames[0].chunks[0].payload.size());
        fs::create_directory(Path("folder.flc"));
        ::mkfifo(Path("fifo.flc").c_str(), 0600);
        const std::string bigPng = PngBytes(32), smallPng = PngBytes(1);
        EXPECT_GT(bigPng.size(), 128u);
        EXPECT_LT(smallPng.size(), 128u);
        return {
            {Path("missing.flc"), {"missing file", "No such file or directory", true, {}, false}},
            {Path("folder.flc"), {"directory", "Is a directory", true, {}, false, "is a folder, not a file"}},
            {Path("fifo.flc"), {"FIFO", "not a regular file", true, {}, false}},
            {Save("empty.flc", std::string()), {"empty file", "the file ends at offset 0, inside the 128-byte header", true, {}, false}},
            {Save("picture.flc", bigPng), {"PNG renamed", "not a FLIC file (magic 0x0A0D)", true, {}, false}},
            {Save("icon.flc", smallPng), {"PNG shorter than a header", "not a FLIC file (magic 0x0A0D)", true, {}, false}},
            {Save("many.flc", writer::Write(manyFrames)),
             {"5000 frames", "too many frames: 5000 (the limit is 4000)", true, {}, false}},
            {Save("chunk.flc", writer::Write(shortChunk)),
             {"chunk size below its header", "frame record 0 at offset 144: chunk size 2 is below its 6-byte header", false,
              TRunMessage::LoadError, false}},
            {Save("cut.flc", cut),
             {"cut inside a record",
              "frame record 0 at offset " + std::to_string(payloadAt) + ": the file ends at offset " +
                  std::to_string(cut.size()) + ", inside a " + payload + "-byte chunk payload",
              false, TRunMessage::Stopped, true}},
        };
    }

    std::string OutDir() const { return (dir_ / "frames").string(); }

    fs::path dir_;
};

// What the component shows for this input in this mode before the command's line; empty: nothing.
std::string ComponentMessage(const BadInput& input, const Mode& mode, const std::string& file) {
    if (mode.command.front() == "export") return "";  // the frame reader's refusal alone: no component, no box
    if (input.inHeader || !mode.streams) return input.raisedInMemory ? "" : kLoadError;
    return input.streamed == TRunMessage::LoadError ? "There was an error while attempting to load " + file + "."
                                                    : "Playback of " + file + " stopped: Disk read error";
}

// Headless only the line; a window whose boxes cannot open prints each bare.
void ExpectFailureLines(const CommandResult& r, const std::string& command, const std::string& file,
                        const std::string& reason, const std::string& message, bool window) {
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> expected;
    if (window && !message.empty()) expected.push_back(message);
    expected.push_back("zoetrel " + command + ": " + file + ": " + reason);
    if (window) expected.push_back(file + ": " + reason);
    EXPECT_EQ(Lines(r.err), expected) << r.err;
}

TEST_F(FailureLineTest, EveryCommandAndModeEndsInTheFileAndTheReason) {
    const std::vector<Mode> modes = {
        {"play in memory", {"play", "--headless"}, false, false},
        {"play from disk", {"play", "--headless", "--disk"}, true, false},
        {"play from disk in blocks", {"play", "--headless", "--disk", "--read-big"}, true, false},
        {"export", {"export"}, true, false},
    };
    for (const auto& [file, input] : BadInputs()) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(input.name) + ", " + mode.name);
            std::vector<std::string> args = mode.command;
            args.push_back(file);
            if (args.front() == "export") args.push_back(OutDir());
            // The frame reader names a folder for what it is; the component passes on the system's words.
            const bool readerFolder = args.front() == "export" && std::string(input.name) == "directory";
            const std::string reason = readerFolder ? "is a folder, not a file" : input.reason;
            ExpectFailureLines(RunZoetrel(args), args.front(), file, reason, ComponentMessage(input, mode, file), false);
        }
    }
}

// info shows no box: the reason is its only line, and the JSON carries it too.
// A file cut inside its first record has no good frame: it is refused.
TEST_F(FailureLineTest, InfoSaysTheSameReason) {
    for (const auto& [file, input] : BadInputs()) {
        SCOPED_TRACE(input.name);
        const std::string reason = input.infoReason.empty() ? input.reason : input.infoReason;
        ExpectFailureLines(RunZoetrel({"info", file}), "info", file, reason, "", false);
        const CommandResult json = RunZoetrel({"info", "--json", file});
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_NE(json.out.find("\"reason\": \"" + reason + "\"}"), std::string::npos) << json.out;
    }
}

// SDL's dummy video driver gives a real window backend whose boxes cannot
// open, so the component's message falls back to stderr beside the line.
TEST_F(FailureLineTest, AWindowDoesNotHideTheReason) {
    const std::vector<Mode> modes = {
        {"window in memory", {"play"}, false, true},
        {"window from disk", {"play", "--disk"}, true, true},
    };
    for (const auto& [file, input] : BadInputs()) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(input.name) + ", " + mode.name);
            std::string line = "SDL_VIDEODRIVER=dummy " + Quoted(ZoetrelCommand());
            for (const std::string& arg : mode.command) line += " " + Quoted(arg);
            const CommandResult r = RunShell(line + " " + Quoted(file));
            if (r.err.rfind("zoetrel play: no display", 0) == 0) GTEST_SKIP() << "SDL2 has no dummy video driver here";
            ExpectFailureLines(r, "play", file, input.reason, ComponentMessage(input, mode, file), true);
        }
    }
}

TEST_F(FailureLineTest, MakeAndDesignNameTheFileTheyCouldNotUse) {
    const std::string missing = Path("missing.png");
    ExpectFailureLines(RunZoetrel({"make", Path("out.flc"), missing}), "make", missing, "No such file or directory", "",
                       false);
    const std::string package = Path("libNothing.so");
    ExpectFailureLines(RunZoetrel({"design", "--package", package, "--snapshot", Path("x.png")}), "design", package,
                       "cannot load package: cannot open shared object file: No such file or directory", "", false);
}

}  // namespace
}  // namespace zoetrel::testing
