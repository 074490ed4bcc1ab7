// zoetrel make: writes a FLIC file from PNG pictures, an animated GIF or the
// bundled sample's drawing, with TFlicWriter. The file is written under a
// temporary name beside OUT and renamed at the end, so OUT is never left
// half-written, and the temporary file goes on any failure or interrupt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "Commands.h"
#include "Failure.h"
#include "MakeColours.h"
#include "MakeInput.h"
#include "Options.h"
#include "Signals.h"
#include "Temporaries.h"
#include "zoetrel/FlicWriter.h"
#include "zoetrel/Limits.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kSynopsis = "zoetrel make OUT.flc|OUT.fli [OPTIONS] INPUT...";
constexpr const char* kDescription =
    "Writes the pictures INPUT... as the frames of a FLIC animation OUT, each frame in as\n"
    "few bytes as the format allows. INPUT is PNG pictures of one size, one animated GIF,\n"
    "whose frame delays give the speed, or one FLI or FLC file, re-encoded with its speed,\n"
    "its ring frame and every palette change; '-' or /dev/stdin reads one from standard\n"
    "input. A palettised picture keeps its indices and palette; other pictures keep their\n"
    "colours exactly when all of them hold at most 256, and are quantised to one palette\n"
    "otherwise (dithered at a level that hides banding). FLIC has no transparency:\n"
    "transparent and translucent pixels (RGBA, a palette's tRNS, GIF transparency and\n"
    "its background disposal) are composited over the --background colour.\n"
    "--demo draws the bundled sample instead. FLI or FLC follows OUT's extension unless\n"
    "--fli or --flc is given. An existing OUT is replaced only with --force, and never\n"
    "when it is one of the INPUTs.\n"
    "--depth 15, 16 or 24 writes an FLC whose pixels are colours, never quantised (a FLIC\n"
    "input may then be a colour file too): 15 bits keep 5 a channel, 16 bits 5, 6 and 5\n"
    "(an FLX file), 24 bits all 8. A 5- or 6-bit channel takes the level nearest to the\n"
    "colour as players show it (31 of 31 as 255), so each channel moves by at most half\n"
    "a level and a file made again from its own pictures keeps its pixels.";

// Both the parser and the help text use this table. The names must match the strings given to Has
// and Value below, and an empty second field marks a flag that takes no value.
const std::vector<OptionSpec> kSpecs = {
    {"speed", "MS", "milliseconds per frame (default: a GIF's delays, a FLIC's speed, the sample's 50, else 70)"},
    {"fli", "", "write FLI: 1/70 s speeds, 6-bit palettes, byte deltas"},
    {"flc", "", "write FLC: millisecond speeds, 8-bit palettes, word deltas"},
    {"depth", "BITS", "bits per pixel: 8 (default, palette indices) or 15, 16, 24 (colours, FLC only)"},
    {"loop-frame", "", "write the ring frame that loops back to the first picture (default but for a FLIC without one)"},
    {"no-loop-frame", "", "end the file after the last frame"},
    {"palette-per-frame", "", "quantise each picture to a palette of its own"},
    {"dither", "", "dither quantised pictures fully (finest gradients, largest files)"},
    {"no-dither", "", "map quantised pictures to the nearest colour (smallest files, may band)"},
    {"background", "RRGGBB", "colour under transparent pixels, as hex (default: 000000, black)"},
    {"force", "", "replace OUT when it exists"},
    {"demo", "", "draw the bundled sample animation instead of reading INPUT"},
};

// The interrupt asked for by SIGINT or SIGTERM, seen between two pictures.
struct TInterrupted {
    int signal;
};

// Serves as the checkpoint of the reading and decoding code too. It throws rather than exits, so
// the stack unwinds and TTemporaryOutput removes its file before RunMake ends the process.
void StopIfInterrupted() {
    if (const int signal = InterruptSignal()) throw TInterrupted{signal};
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An explicit flag wins over the extension, so --flc with a name ending in .fli writes FLC. The
// extension is compared in lower case, and a name with any other extension needs a flag.
TFlicKind KindOf(const ParsedOptions& options, const std::string& out) {
    if (options.Has("fli") && options.Has("flc")) throw UsageError{"--fli and --flc exclude each other"};
    if (options.Has("fli")) return TFlicKind::FLI;
    if (options.Has("flc")) return TFlicKind::FLC;
    const std::string extension = Lower(std::filesystem::path(out).extension().string());
    if (extension == ".fli") return TFlicKind::FLI;
    if (extension == ".flc") return TFlicKind::FLC;
    throw UsageError{"cannot tell FLI from FLC by the name '" + out + "'; give --fli or --flc"};
}

TFlicPixels PixelsOf(const ParsedOptions& options, TFlicKind kind) {
    if (!options.Has("depth")) return TFlicPixels::Indexed8;
    const std::string& depth = options.Value("depth");
    // The text is compared as it stands, so "08" is refused. The last branch throws, so pixels is
    // always one of the four layouts after this.
    const TFlicPixels pixels = depth == "8"    ? TFlicPixels::Indexed8
                               : depth == "15" ? TFlicPixels::RGB555
                               : depth == "16" ? TFlicPixels::RGB565
                               : depth == "24" ? TFlicPixels::BGR24
                                               : throw UsageError{"--depth expects 8, 15, 16 or 24, not '" + depth + "'"};
    // Depth 8 returns before the checks below, so it goes with FLI output and with the quantising
    // options.
    if (pixels == TFlicPixels::Indexed8) return pixels;
    if (kind == TFlicKind::FLI) throw UsageError{"--depth " + depth + " needs FLC output: an FLI file holds palette indices only"};
    for (const char* quantising : {"palette-per-frame", "dither", "no-dither"})
        if (options.Has(quantising))
            throw UsageError{"--" + std::string(quantising) + " quantises; --depth " + depth + " keeps the colours as they are"};
    return pixels;
}

// An empty result means that no speed was asked for, and Make then takes the source's own.
std::optional<std::int32_t> SpeedOf(const ParsedOptions& options, TFlicKind kind) {
    if (!options.Has("speed")) return std::nullopt;
    // An FLI header holds the speed in 16 bits of 1/70 s.
    const long most = kind == TFlicKind::FLI ? 65535L * 1000 / 70 : 1000000L;
    return static_cast<std::int32_t>(ParseInteger("speed", options.Value("speed"), 1, most));
}

TRGB BackgroundOf(const ParsedOptions& options) {
    if (!options.Has("background")) return {0, 0, 0};
    std::string text = options.Value("background");
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    // Exactly six hex digits are let through, so std::stoul can neither throw nor exceed 24 bits:
    // ff8000 becomes 255, 128, 0. One leading '#' has been dropped by then.
    const bool hex = text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) throw UsageError{"--background expects a colour as RRGGBB in hex, not '" + options.Value("background") + "'"};
    const unsigned long value = std::stoul(text, nullptr, 16);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Called twice: Make calls it for its usage errors alone, before any input is read, and SourceOf
// for the settings themselves. With neither dither option the default of TMakeSettings stays.
TMakeSettings SettingsOf(const ParsedOptions& options, TFlicPixels pixels) {
    if (options.Has("dither") && options.Has("no-dither")) throw UsageError{"--dither and --no-dither exclude each other"};
    TMakeSettings settings;
    settings.colours = pixels != TFlicPixels::Indexed8;
    settings.palettePerFrame = options.Has("palette-per-frame");
    if (options.Has("dither")) settings.dither = 1.0f;
    if (options.Has("no-dither")) settings.dither = 0.0f;
    settings.background = BackgroundOf(options);
    settings.checkpoint = StopIfInterrupted;
    return settings;
}

// Follows symbolic links, and asks the open descriptor when the name means standard input. An
// empty result means that the status could not be had.
std::optional<struct stat> StatusOf(const std::string& name) {
    struct stat status {};
    const int result = IsStandardInput(name) ? ::fstat(STDIN_FILENO, &status) : ::stat(name.c_str(), &status);
    return result == 0 ? std::optional(status) : std::nullopt;
}

// Before anything is read: OUT is none of the inputs, and is new unless --force.
void CheckOut(const std::string& out, const std::vector<std::string>& inputs, bool force) {
    // lstat looks at the name itself, so a symbolic link whose target is missing still counts as
    // an existing OUT and needs --force.
    struct stat link {};
    if (::lstat(out.c_str(), &link) != 0) return;
    if (const std::optional<struct stat> target = StatusOf(out)) {
        // Device and inode are compared instead of names, so an input reached through a hard link,
        // a symbolic link or redirected standard input is recognised. This comes before the
        // --force test because --force must not allow it.
        for (const std::string& input : inputs)
            if (const std::optional<struct stat> in = StatusOf(input); in && in->st_dev == target->st_dev && in->st_ino == target->st_ino)
                throw EFileFailure(out, "is also the input " + input + "; name another OUT");
        if (!S_ISREG(target->st_mode)) throw EFileFailure(out, "exists and is not a regular file");
    }
    if (!force) throw EFileFailure(out, "already exists; --force replaces it");
}

// A FLIC input keeps its own choice unless an option says otherwise.
bool RingFrameOf(const ParsedOptions& options, const TFrameSource& source) {
    // Make has already refused the two options together, so their order here does not matter. A
    // source without a ring frame setting of its own gets one.
    if (options.Has("loop-frame")) return true;
    if (options.Has("no-loop-frame")) return false;
    return source.RingFrame().value_or(true);
}

// Reads every input into memory and picks the source by the content of the first, not by its name.
// Make guarantees at least one input unless --demo is given, which files[0] below relies on.
std::unique_ptr<TFrameSource> SourceOf(const ParsedOptions& options, TFlicPixels pixels, const std::vector<std::string>& inputs) {
    const TMakeSettings settings = SettingsOf(options, pixels);
    if (options.Has("demo")) return DemoFrames();
    std::vector<TInputFile> files;
    for (const std::string& input : inputs) {
        StopIfInterrupted();
        files.push_back(ReadInput(input, StopIfInterrupted));
        // Tested after each read, so a GIF or FLIC anywhere among several inputs is refused before
        // the inputs after it are read.
        if (IsGif(files.back()) && inputs.size() > 1) throw UsageError{"an animated GIF is the only INPUT"};
        if (IsFlic(files.back()) && inputs.size() > 1) throw UsageError{"a FLIC file is the only INPUT"};
    }
    // A GIF's delays set the timing only when --speed is absent; otherwise each of its pictures is
    // written once.
    if (IsGif(files[0])) return GifFrames(std::move(files[0]), settings, !options.Has("speed"));
    if (IsFlic(files[0])) return FlicFrames(std::move(files[0]), settings);
    return PngFrames(std::move(files), settings);
}

// A new file beside OUT that is removed unless it becomes OUT.
class TTemporaryOutput {
public:
    explicit TTemporaryOutput(const std::string& out) : out_(out) {
        try {
            // The temporary file shares OUT's directory so that the rename in Commit stays within
            // one file system. For a bare name such as a.flc the parent path is empty.
            path_ = CreateTemporary(std::filesystem::path(out).parent_path().string());
        } catch (const std::system_error& e) {
            throw EFileFailure(out, "cannot create a file beside it: " + std::string(std::strerror(e.code().value())));
        }
    }
    ~TTemporaryOutput() {
        // An empty path means that Commit has renamed the file, so there is nothing left to
        // remove. Otherwise the name is forgotten only after the removal.
        if (path_.empty()) return;
        std::remove(path_.c_str());
        ForgetTemporary(path_);
    }
    TTemporaryOutput(const TTemporaryOutput&) = delete;
    TTemporaryOutput& operator=(const TTemporaryOutput&) = delete;

    const std::string& Path() const { return path_; }
    // Call it once, after the file is complete and closed. When the rename fails, path_ keeps its
    // value and the destructor still removes the temporary file.
    void Commit() {
        errno = 0;
        if (std::rename(path_.c_str(), out_.c_str()) != 0) throw EFileFailure(out_, std::strerror(errno));
        ForgetTemporary(path_);
        path_.clear();
    }

private:
    std::string out_, path_;
};

// The command's own temporary as the writer's sink: the writer then makes
// no temporary of its own, so what a signal removes is all there is.
class TFileSink : public TDescriptorSink {
public:
    // Delegates to the private constructor because the base class and fd_ both need the
    // descriptor. O_NOFOLLOW makes the open fail if the path has become a symbolic link.
    explicit TFileSink(const std::string& path) : TFileSink(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~TFileSink() override { ::close(fd_); }
    TFileSink(const TFileSink&) = delete;
    TFileSink& operator=(const TFileSink&) = delete;

private:
    explicit TFileSink(int fd) : TDescriptorSink(fd), fd_(fd) {
        // The destructor does not run when this constructor throws, which leaks nothing, as there
        // is no open descriptor here.
        if (fd_ < 0) throw EFlicWriteError(std::strerror(errno));
    }
    int fd_;
};

// Feeds each picture from the source to the writer and returns the size of the file. The out name
// serves only for error messages; the bytes go to path.
std::uint64_t Write(TFrameSource& source, const TFlicWriterOptions& options, const std::string& out,
                    const std::string& path) {
    const bool progress = isatty(STDERR_FILENO) == 1;
    struct EndLine {
        bool progress;
        // The destructor ends the progress line on every way out of Write, exceptions included, so
        // that a later message starts on a line of its own.
        ~EndLine() {
            if (progress) std::fputc('\n', stderr);
        }
    } endLine{progress};
    try {
        // The sink is declared before the writer, so it outlives it. Both are gone when Write
        // returns, which closes the file before Make renames it.
        TFileSink sink(path);
        TFlicWriter writer(sink, options);
        int written = 0;
        // The source calls this once for each frame and reuses the frame object, so the pixels
        // must be taken during the call. TInterrupted passes through the catch below, which takes
        // writer errors only.
        source.Produce([&](const TMakeFrame& frame) {
            StopIfInterrupted();
            if (options.pixels == TFlicPixels::Indexed8)
                writer.AddFrame(frame.indices, frame.palette);
            else
                writer.AddColourFrame(FilePixels(frame, options.pixels));
            // The carriage return rewrites the same terminal line. The counter moves only while
            // progress is shown, so nothing else may depend on it.
            if (progress) std::fprintf(stderr, "\rzoetrel make: frame %d of %d", ++written, source.Count());
        });
        writer.Finish();
        return writer.BytesWritten();
    } catch (const EFlicWriteError& e) {
        throw EFileFailure(out, e.what());
    }
}

// The order matters: options are judged first, then OUT, then the inputs are read and checked, and
// only then is a temporary file made. A wrong option or a refused input header thus leaves nothing
// on disk.
int Make(const ParsedOptions& options) {
    if (options.positional.empty()) throw UsageError{"missing OUT"};
    if (options.Has("loop-frame") && options.Has("no-loop-frame"))
        throw UsageError{"--loop-frame and --no-loop-frame exclude each other"};
    const std::string out = options.positional[0];
    const TFlicKind kind = KindOf(options, out);
    const std::optional<std::int32_t> speed = SpeedOf(options, kind);
    const TFlicPixels pixels = PixelsOf(options, kind);
    const std::vector<std::string> inputs(options.positional.begin() + 1, options.positional.end());
    if (options.Has("demo") && !inputs.empty()) throw UsageError{"--demo takes no INPUT"};
    if (!options.Has("demo") && inputs.empty()) throw UsageError{"missing INPUT (or --demo)"};
    // The result is dropped: the call is here so that a bad --background or a clash of dither
    // options is reported before any reading.
    SettingsOf(options, pixels);
    // Only the number of names is checked here, and the error names the first input beyond the
    // limit.
    if (inputs.size() > MaxFrames)
        throw EFileFailure(inputs[MaxFrames], std::to_string(inputs.size()) + " frames, more than the " +
                                                  std::to_string(MaxFrames) + " the Zoetrel player reads");
    CheckOut(out, inputs, options.Has("force"));

    // Starts before the inputs are read, so that a long read from standard input can be
    // interrupted.
    WatchInterrupts();
    const std::unique_ptr<TFrameSource> source = SourceOf(options, pixels, inputs);
    const TFlicWriterOptions writerOptions{.kind = kind,
                                           .width = source->Width(),
                                           .height = source->Height(),
                                           .speed = speed.value_or(source->Speed() > 0 ? source->Speed() : 70),
                                           .ringFrame = RingFrameOf(options, *source),
                                           .pixels = pixels};
    TTemporaryOutput temporary(out);
    const std::uint64_t bytes = Write(*source, writerOptions, out, temporary.Path());
    temporary.Commit();
    // A file of colours says its depth; an 8-bit one reads as it always has.
    const std::string depth = pixels == TFlicPixels::Indexed8 ? "" : ", " + options.Value("depth") + " bits per pixel";
    std::printf("Wrote %s: %d frames of %d x %d%s, %ju bytes\n", out.c_str(), source->Count(), source->Width(),
                source->Height(), depth.c_str(), static_cast<std::uintmax_t>(bytes));
    return 0;
}

}  // namespace

int RunMake(const Args& args) {
    const ParsedOptions options = ParseOptions(args, kSpecs);
    if (HelpPrinted(options, kSynopsis, kDescription, kSpecs)) return 0;
    try {
        // UsageError and EFileFailure are not caught here and go on to the caller; only an
        // interrupt is handled.
        return Make(options);
    } catch (const TInterrupted& interrupted) {
        // The temporary file is gone with the stack. Ending here, before the
        // statics are destroyed, keeps the application object alive for the
        // signal thread, which reads it when a signal comes.
        std::fflush(nullptr);
        // _Exit does not flush the standard streams, which is why the line above does.
        std::_Exit(InterruptedExitCode(interrupted.signal));
    }
}

}  // namespace zoetrel::cli
