// zoetrel make: writes a FLIC file from PNG pictures, an animated GIF or the
// bundled sample's drawing, with TFlicWriter. The file is written under a
// temporary name beside OUT and renamed at the end, so OUT is never left
// half-written.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "Commands.h"
#include "Failure.h"
#include "MakeInput.h"
#include "Options.h"
#include "zoetrel/FlicPlayer.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kSynopsis = "zoetrel make OUT.flc|OUT.fli [OPTIONS] INPUT...";
constexpr const char* kDescription =
    "Writes the pictures INPUT... as the frames of a FLIC animation OUT, each frame in as\n"
    "few bytes as the format allows. INPUT is PNG pictures of one size (a palettised\n"
    "picture keeps its palette, others are quantised to one palette for all of them),\n"
    "or one animated GIF, whose frame delays give the speed. --demo draws the bundled\n"
    "sample instead. FLI or FLC follows OUT's extension unless --fli or --flc is given.";

const std::vector<OptionSpec> kSpecs = {
    {"speed", "MS", "milliseconds per frame (default: the GIF's delays, the sample's 50, else 70)"},
    {"fli", "", "write FLI: 1/70 s speeds, 6-bit palettes, byte deltas"},
    {"flc", "", "write FLC: millisecond speeds, 8-bit palettes, word deltas"},
    {"loop-frame", "", "write the ring frame that loops back to the first picture (default)"},
    {"no-loop-frame", "", "end the file after the last frame"},
    {"palette-per-frame", "", "quantise each picture to a palette of its own"},
    {"dither", "", "dither quantised pictures (default: nearest colour)"},
    {"demo", "", "draw the bundled sample animation instead of reading INPUT"},
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TFlicKind KindOf(const ParsedOptions& options, const std::string& out) {
    if (options.Has("fli") && options.Has("flc")) throw UsageError{"--fli and --flc exclude each other"};
    if (options.Has("fli")) return TFlicKind::FLI;
    if (options.Has("flc")) return TFlicKind::FLC;
    const std::string extension = Lower(std::filesystem::path(out).extension().string());
    if (extension == ".fli") return TFlicKind::FLI;
    if (extension == ".flc") return TFlicKind::FLC;
    throw UsageError{"cannot tell FLI from FLC by the name '" + out + "'; give --fli or --flc"};
}

std::unique_ptr<TFrameSource> SourceOf(const ParsedOptions& options, const std::vector<std::string>& inputs) {
    const TQuantiseSettings settings{options.Has("palette-per-frame"), options.Has("dither")};
    if (options.Has("demo")) {
        if (!inputs.empty()) throw UsageError{"--demo takes no INPUT"};
        return DemoFrames();
    }
    if (inputs.empty()) throw UsageError{"missing INPUT (or --demo)"};
    bool gif = false;
    for (const std::string& input : inputs) gif = gif || IsGifFile(input);
    if (gif && inputs.size() > 1) throw UsageError{"an animated GIF is the only INPUT"};
    return gif ? GifFrames(inputs[0], settings, !options.Has("speed")) : PngFrames(inputs, settings);
}

// A file beside OUT that is removed unless it becomes OUT.
class TTemporaryOutput {
public:
    explicit TTemporaryOutput(const std::string& out) : out_(out) {
        const std::filesystem::path target(out);
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        errno = 0;
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw EFileFailure(out, std::string("cannot create a file beside it: ") + std::strerror(errno));
        // mkstemp makes the file private; OUT gets the permissions a new file would.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        close(fd);
        path_ = pattern;
    }
    ~TTemporaryOutput() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TTemporaryOutput(const TTemporaryOutput&) = delete;
    TTemporaryOutput& operator=(const TTemporaryOutput&) = delete;

    const std::string& Path() const { return path_; }
    void Commit() {
        errno = 0;
        if (std::rename(path_.c_str(), out_.c_str()) != 0) throw EFileFailure(out_, std::strerror(errno));
        path_.clear();
    }

private:
    std::string out_, path_;
};

std::uint64_t Write(TFrameSource& source, const TFlicWriterOptions& options, const std::string& out,
                    const std::string& path) {
    const bool progress = isatty(STDERR_FILENO) == 1;
    try {
        TFlicWriter writer(path, options);
        int written = 0;
        source.Produce([&](const TMakeFrame& frame) {
            writer.AddFrame(frame.indices.data(), frame.palette.data());
            if (progress) std::fprintf(stderr, "\rzoetrel make: frame %d of %d", ++written, source.Count());
        });
        writer.Finish();
        if (progress) std::fputc('\n', stderr);
        return writer.BytesWritten();
    } catch (const EFlicWriteError& e) {
        if (progress) std::fputc('\n', stderr);
        throw EFileFailure(out, e.what());
    }
}

}  // namespace

int RunMake(const Args& args) {
    const ParsedOptions options = ParseOptions(args, kSpecs);
    if (HelpPrinted(options, kSynopsis, kDescription, kSpecs)) return 0;
    if (options.positional.empty()) throw UsageError{"missing OUT"};
    if (options.Has("loop-frame") && options.Has("no-loop-frame"))
        throw UsageError{"--loop-frame and --no-loop-frame exclude each other"};
    const std::string out = options.positional[0];
    const TFlicKind kind = KindOf(options, out);
    std::optional<std::int32_t> speed;
    if (options.Has("speed")) speed = static_cast<std::int32_t>(ParseInteger("speed", options.Value("speed"), 0, 1000000));
    const std::vector<std::string> inputs(options.positional.begin() + 1, options.positional.end());
    const std::unique_ptr<TFrameSource> source = SourceOf(options, inputs);
    if (source->Count() > MaxFrames) {
        const std::string& named = inputs.size() > MaxFrames ? inputs[MaxFrames] : inputs[0];
        throw EFileFailure(named, std::to_string(source->Count()) + " frames, more than the " +
                                      std::to_string(MaxFrames) + " a FLIC file holds");
    }

    const TFlicWriterOptions writerOptions{.kind = kind,
                                           .width = source->Width(),
                                           .height = source->Height(),
                                           .speed = speed.value_or(source->Speed() > 0 ? source->Speed() : 70),
                                           .ringFrame = !options.Has("no-loop-frame")};
    TTemporaryOutput temporary(out);
    const std::uint64_t bytes = Write(*source, writerOptions, out, temporary.Path());
    temporary.Commit();
    std::printf("Wrote %s: %d frames of %d x %d, %ju bytes\n", out.c_str(), source->Count(), source->Width(),
                source->Height(), static_cast<std::uintmax_t>(bytes));
    return 0;
}

}  // namespace zoetrel::cli
