// zoetrel export: plays a FLIC file headless at full speed and writes every
// shown frame, as the control shows it, as OUTDIR/frame-NNNNN.png.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Commands.h"
#include "Host.h"
#include "Png.h"
#include "platform/runtime/Threads.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kDescription =
    "Plays FILE without a window, as fast as it decodes, and writes each shown frame as\n"
    "OUTDIR/frame-00000.png, frame-00001.png, ... (OUTDIR is created if missing).";

// One export run. Run opens the file, starts playing and waits for the stop; meanwhile Capture
// writes one picture for each Frame event.
class TExportCommand {
public:
    TExportCommand(const PlaySettings& settings, std::filesystem::path outDir)
        : host_("export", settings), outDir_(std::move(outDir)), progress_(isatty(STDERR_FILENO) == 1) {}

    int Run(const std::string& file, long frameLimit) {
        if (!host_.Open(file)) return 1;
        // Without looping a run shows each frame once; --frames can only shorten it.
        total_ = host_.Info().Frames;
        // total_ is only the figure in the progress line; nothing in this class stops at it. For a
        // file of 100 frames without looping, a limit of 30 gives 30 and a limit of 500 leaves
        // 100; with looping 500 is taken. A limit of 0 means none was set.
        if (frameLimit && (frameLimit < total_ || host_.Player().LoopPlayback())) total_ = frameLimit;
        // Set before Play, so the first frame is captured too.
        host_.OnEvent = [this](THostEvent event) {
            // Captured on the user-interface thread, after this frame's blit.
            if (event == THostEvent::Frame) zp::TThread::Synchronize([this] { Capture(); });
        };
        host_.Play();
        host_.RunUntil([this] { return host_.Stopped(); });
        if (progress_) std::fputc('\n', stderr);
        if (!writeError_.empty()) std::fprintf(stderr, "zoetrel export: cannot write %s\n", writeError_.c_str());
        // Pictures written before a failure stay in the folder.
        if (host_.Failed() || !writeError_.empty()) return 1;
        std::printf("Wrote %d frames to %s\n", written_, outDir_.string().c_str());
        return 0;
    }

private:
    void Capture() {
        // A frame that still arrives after the stop below writes nothing, so writeError_ keeps the
        // first path that failed.
        if (!writeError_.empty()) return;
        char name[32];
        // Padding to five digits keeps the names in playing order when sorted: 7 gives
        // frame-00007.png.
        std::snprintf(name, sizeof(name), "frame-%05d.png", written_);
        const std::string path = (outDir_ / name).string();
        const zp::TRect bounds = host_.Player().BoundsRect();
        if (!WriteRgbPng(path, SurfaceRgb(*host_.Form().Surface(), bounds), bounds.Width(), bounds.Height())) {
            writeError_ = path;
            host_.Player().Stop();
            return;
        }
        // Counted after a successful write, so it is both the number of pictures on disk and the
        // next picture's number.
        ++written_;
        // The carriage return rewrites one terminal line; Run ends it with a newline.
        if (progress_) std::fprintf(stderr, "\rzoetrel export: frame %d of %ld", written_, total_);
    }

    TPlayerHost host_;
    const std::filesystem::path outDir_;
    const bool progress_;
    long total_ = 0;
    // Both only touched by Capture and after the run, on the user-interface thread.
    int written_ = 0;
    std::string writeError_;
};

}  // namespace

int RunExport(const Args& args) {
    std::vector<OptionSpec> specs = SharedPlaySpecs();
    ParsedOptions options = ParseOptions(args, specs);
    if (HelpPrinted(options, "zoetrel export [OPTIONS] FILE OUTDIR", kDescription, specs)) return 0;
    ExpectPositional(options, 2, 2);
    PlaySettings settings = ReadPlaySettings(options);
    if (settings.loop && !settings.frames) throw UsageError{"--loop needs --frames N, or the export never ends"};
    // Replaces any speed that came from the options.
    settings.speed = 0;
    std::filesystem::path outDir = options.positional[1];
    std::error_code error;
    // Creates missing parents as well; a folder that already exists is no error.
    std::filesystem::create_directories(outDir, error);
    if (error) {
        std::fprintf(stderr, "zoetrel export: cannot create %s: %s\n", outDir.string().c_str(), error.message().c_str());
        return 1;
    }
    TExportCommand command(settings, outDir);
    return command.Run(options.positional[0], settings.frames);
}

}  // namespace zoetrel::cli
