// zoetrel export: reads a FLIC file with the frame reader, no window and no
// player, and writes its frames, in the file's own indices and colours, as
// PNG pictures in a folder, one animated GIF or one lossless animated WebP.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "Commands.h"
#include "ExportFrames.h"
#include "ExportOutput.h"
#include "Failure.h"
#include "Host.h"
#include "Signals.h"
#include "StandardInput.h"
#include "anim/AnimFrame.h"
#include "anim/ExactPalette.h"
#include "anim/GifWriter.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDescription =
    "Writes the frames of FILE (- reads standard input) as PNG pictures OUT/frame-00000.png,\n"
    "frame-00001.png, ... (OUT is a folder, created if missing), or as one animated GIF or\n"
    "lossless animated WebP file OUT. The format is --format, else OUT's extension (.gif,\n"
    ".webp), else PNG. Every frame keeps the file's own colours. A file of colour pixels (15,\n"
    "16 or 24 bits) gives RGB pictures, --contrast and --brightness applied to each channel;\n"
    "it makes a GIF only while every frame has at most 256 colours, else the export is\n"
    "refused. A GIF or WebP loops for ever when the file has a ring frame and plays once\n"
    "otherwise. GIF delays are in hundredths of a second: each frame's remainder is carried\n"
    "into the next, so the whole stays within 5 ms. FILE is read before anything is written.\n"
    "Existing frames or an existing OUT file are refused unless --force is given. Each\n"
    "picture appears whole under its name; an export that fails or is interrupted removes\n"
    "what it wrote. A file damaged part-way gives every frame before the damage, then says\n"
    "where it is damaged (exit code 1). Progress is shown on a terminal only.";

constexpr const char* kSynopsis = "zoetrel export [OPTIONS] FILE OUT";

// Export always streams: play's --disk and --read-big have nothing to choose here.
std::vector<OptionSpec> ExportSpecs() {
    std::vector<OptionSpec> specs;
    for (const OptionSpec& spec : SharedPlaySpecs())
        if (spec.name != "disk" && spec.name != "read-big") specs.push_back(spec);
    specs.push_back({"format", "FORMAT", "gif, webp or png (default: from OUT's extension, else png)"});
    specs.push_back({"force", "", "replace OUT, or remove the frame-*.png files already in OUT first"});
    specs.push_back({"smallest", "", "compress for the smallest files instead of speed (PNG)"});
    return specs;
}

class TExportCommand {
public:
    // `path` opens `file`: the same, or the copy of standard input.
    TExportCommand(const PlaySettings& settings, TOutputSettings output, std::string file, std::string path)
        : settings_(settings), output_(std::move(output)), file_(std::move(file)), path_(std::move(path)),
          progress_(isatty(STDERR_FILENO) == 1) {}

    int Run() {
        TFlicReader reader = OpenReader();
        CountUnknownChunks(reader);
        const long total = FramesToWrite(reader);
        output_.width = settings_.width ? settings_.width : reader.Width();
        output_.height = settings_.height ? settings_.height : reader.Height();
        output_.loopForever = reader.HasRingFrame();
        if (output_.format == TExportFormat::Gif && reader.Pixels() != TFlicPixels::Indexed8) output_.gifColours = GifColours();
        // Only after FILE was read, so that a refused file leaves nothing behind.
        std::unique_ptr<TFrameOutput> output = OpenOutput(output_);
        std::optional<TFlicRefusal> damage;
        const long written = WriteFrames(reader, *output, total, damage);
        if (progress_) std::fputc('\n', stderr);
        if (InterruptSignal()) return InterruptedExitCode(InterruptSignal());
        // Damaged before its first frame, a file leaves nothing: the output goes with its destructor.
        const std::string wrote = written ? Writing([&] { return output->Finish(); }) : std::string();
        ReportSkippedChunks();
        if (damage) {
            ReportFailure("export", file_, damage->Text());
            return 1;
        }
        if (progress_) std::fprintf(stderr, "zoetrel export: wrote %s\n", wrote.c_str());
        return 0;
    }

private:
    // Without looping every frame once; --frames can only shorten that.
    long FramesToWrite(TFlicReader& reader) const {
        reader.Loop(settings_.loop);
        const long frames = reader.Frames();
        if (settings_.frames && (settings_.frames < frames || settings_.loop)) return settings_.frames;
        return frames;
    }

    TFrameAdapter Adapter(const TFlicReader& reader) const {
        return TFrameAdapter(reader.Width(), reader.Height(), output_.width, output_.height, settings_.contrast,
                             settings_.brightness);
    }

    // Every colour the frames of a colour file show, read ahead by a reader of
    // its own, when one GIF colour table holds them all (no frame then needs
    // one of its own); none when there are more than 256.
    std::vector<anim::TColour> GifColours() const {
        TFlicReader reader = OpenReader();
        const long total = FramesToWrite(reader);
        TFrameAdapter adapter = Adapter(reader);
        std::unordered_set<std::uint32_t> seen;
        for (long i = 0; i < total && !InterruptSignal(); ++i) {
            const TFlicFrame* frame = reader.Next();
            if (!frame) break;  // damage: the export itself says where
            const std::span<const std::uint8_t> rgb = adapter.Adapt(*frame).rgb;
            for (std::size_t at = 0; at + 3 <= rgb.size(); at += 3)
                if (seen.insert(anim::ColourKey(rgb[at], rgb[at + 1], rgb[at + 2])).second && seen.size() > 256) return {};
        }
        std::vector<std::uint32_t> keys(seen.begin(), seen.end());
        std::sort(keys.begin(), keys.end());
        std::vector<anim::TColour> colours;
        for (std::uint32_t key : keys)
            colours.push_back({static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)});
        return colours;
    }

    // Until `total`, the damage or a signal; returns how many were written.
    long WriteFrames(TFlicReader& reader, TFrameOutput& output, long total, std::optional<TFlicRefusal>& damage) {
        TFrameAdapter adapter = Adapter(reader);
        long written = 0;
        for (; written < total && !InterruptSignal(); ++written) {
            const TFlicFrame* frame = NextFrame(reader, damage);
            if (!frame) return written;
            Writing([&] { output.Add(adapter.Adapt(*frame)); });
            if (progress_) std::fprintf(stderr, "\rzoetrel export: frame %ld of %ld", written + 1, total);
        }
        // Past the last frame the reader still judges the ring frame: one verdict on the file, looped or not.
        if (written == total && !settings_.frames) NextFrame(reader, damage);
        return written;
    }

    // A writer's refusal as the command's: the output and the reason.
    template <class TStep>
    std::invoke_result_t<TStep> Writing(TStep step) const {
        try {
            return step();
        } catch (const anim::ETooManyColours& e) {
            throw EFileFailure(file_, std::string(e.what()) + ": export to PNG or WebP");
        } catch (const anim::EAnimError& e) {
            throw ExportError{"cannot write " + output_.out.string() + ": " + e.what()};
        }
    }

    TFlicReader OpenReader() const {
        try {
            return TFlicReader(fs::path(path_), TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        } catch (const EFlicRefused& e) {
            // A file that cannot be opened: the system's reason alone, the line names the file.
            const bool unopened = e.Kind == EFlicRefused::TKind::Read && !e.SourceMessage.empty();
            throw EFileFailure(file_, unopened ? e.SourceMessage : e.Refusal.Text());
        }
    }

    // nullptr at the end; a refusal there is damage, kept for the closing line.
    static const TFlicFrame* NextFrame(TFlicReader& reader, std::optional<TFlicRefusal>& damage) {
        const TFlicFrame* frame = reader.Next();
        if (!frame && reader.State() == TFlicReader::TState::Refused) damage = reader.Refusal();
        return frame;
    }

    void CountUnknownChunks(TFlicReader& reader) {
        reader.OnUnknownChunk([this](const TUnknownChunk& chunk) { ++skipped_[chunk.Type]; });
    }
    void ReportSkippedChunks() const {
        for (const auto& [type, count] : skipped_)
            std::fputs(FileLine("export", file_, "skipped " + std::to_string(count) + (count == 1 ? " chunk" : " chunks") +
                                                           " of unknown type " + std::to_string(type))
                           .c_str(),
                       stderr);
    }

    const PlaySettings settings_;
    TOutputSettings output_;
    const std::string file_, path_;
    const bool progress_;
    std::map<std::uint16_t, long> skipped_;  // unknown chunk type -> chunks skipped
};

}  // namespace

int RunExport(const Args& args) {
    const std::vector<OptionSpec> specs = ExportSpecs();
    ParsedOptions options = ParseOptions(args, specs);
    if (HelpPrinted(options, kSynopsis, kDescription, specs)) return 0;
    ExpectPositional(options, {"FILE", "OUT"}, 2);
    const PlaySettings settings = ReadPlaySettings(options);
    if (settings.loop && !settings.frames) throw UsageError{"--loop needs --frames N, or the export never ends"};
    TOutputSettings output;
    output.out = options.positional[1];
    output.format = FormatFor(options.Value("format"), output.out);
    output.force = options.Has("force");
    output.smallest = options.Has("smallest");
    const std::string file = options.positional[0];
    // Read before signals are watched: an interrupt while standard input is read ends the command at once.
    std::optional<TStandardInput> input;
    if (IsStandardInput(file)) input.emplace();
    WatchInterrupts();
    try {
        return TExportCommand(settings, output, file, input ? input->Path() : file).Run();
    } catch (const ExportError& e) {
        std::fprintf(stderr, "zoetrel export: %s\n", e.message.c_str());
        return 1;
    }
}

}  // namespace zoetrel::cli
