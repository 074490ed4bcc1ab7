// zoetrel export: plays a FLIC file headless at full speed and writes every
// shown frame, as the control shows it, as OUTDIR/frame-NNNNN.png. It writes
// all of them or, when it fails or is interrupted, none.
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "Commands.h"
#include "Host.h"
#include "Png.h"
#include "Signals.h"
#include "platform/runtime/Threads.h"

namespace zoetrel::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDescription =
    "Plays FILE without a window, as fast as it decodes, and writes each shown frame as\n"
    "OUTDIR/frame-00000.png, frame-00001.png, ... (OUTDIR is created if missing).\n"
    "FILE is read before anything is written. An OUTDIR that already holds frame-*.png\n"
    "files is refused unless --force is given, which removes them first. Each picture\n"
    "appears whole under its name; an export that fails or is interrupted removes the\n"
    "pictures it wrote. Progress is shown on a terminal only.";

// Thrown for a failure to prepare or write OUTDIR (exit code 1).
struct ExportError {
    std::string message;
};

std::string FrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%05d.png", index);
    return name;
}

bool IsFramePicture(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 10 && name.rfind("frame-", 0) == 0 && name.compare(name.size() - 4, 4, ".png") == 0;
}

std::vector<fs::path> FramePicturesIn(const fs::path& dir) {
    std::vector<fs::path> pictures;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (IsFramePicture(it->path())) pictures.push_back(it->path());
    if (error) throw ExportError{"cannot read " + dir.string() + ": " + error.message()};
    return pictures;
}

class TExportCommand {
public:
    TExportCommand(const PlaySettings& settings, fs::path outDir, bool force)
        : host_("export", settings), outDir_(std::move(outDir)), force_(force), progress_(isatty(STDERR_FILENO) == 1) {}

    int Run(const std::string& file, long frameLimit) {
        if (!host_.Open(file)) return 1;
        // Without looping a run shows each frame once; --frames can only shorten it.
        total_ = host_.Info().Frames;
        if (frameLimit && (frameLimit < total_ || host_.Player().LoopPlayback())) total_ = frameLimit;
        PrepareOutDir();
        host_.OnEvent = [this](THostEvent event) {
            // Captured on the user-interface thread, after this frame's blit.
            if (event == THostEvent::Frame) zp::TThread::Synchronize([this] { Capture(); });
        };
        host_.Play();
        host_.RunUntil([this] { return host_.Stopped(); });
        int status = host_.Failed() || !writeError_.empty() ? 1 : 0;
        if (const int signal = InterruptSignal()) status = host_.EndInterrupted(signal);
        if (progress_) std::fputc('\n', stderr);
        if (!writeError_.empty()) std::fprintf(stderr, "zoetrel export: %s\n", writeError_.c_str());
        if (status != 0) {
            RemoveWhatWasWritten();
            return status;
        }
        if (progress_) std::fprintf(stderr, "zoetrel export: wrote %d frames to %s\n", written_, outDir_.string().c_str());
        return 0;
    }

private:
    // Only after FILE was read, so that a refused file leaves nothing behind.
    void PrepareOutDir() {
        std::error_code error;
        if (fs::exists(outDir_, error)) {
            std::vector<fs::path> stale = FramePicturesIn(outDir_);
            if (!stale.empty() && !force_)
                throw ExportError{outDir_.string() + " already holds " + std::to_string(stale.size()) +
                                  " frame-*.png files; --force removes them first"};
            for (const fs::path& picture : stale)
                if (!fs::remove(picture, error) && error) throw ExportError{"cannot remove " + picture.string() + ": " + error.message()};
            return;
        }
        createdOutDir_ = fs::create_directories(outDir_, error);
        if (error) throw ExportError{"cannot create " + outDir_.string() + ": " + error.message()};
    }

    void Capture() {
        if (!writeError_.empty() || InterruptSignal()) return;
        const std::string path = (outDir_ / FrameName(written_)).string();
        const zp::TRect bounds = host_.Player().BoundsRect();
        const std::string reason =
            WriteRgbPngWhole(path, SurfaceRgb(*host_.Form().Surface(), bounds), bounds.Width(), bounds.Height());
        if (!reason.empty()) {
            writeError_ = "cannot write " + path + ": " + reason;
            host_.Player().Stop();
            return;
        }
        ++written_;
        if (progress_) std::fprintf(stderr, "\rzoetrel export: frame %d of %ld", written_, total_);
    }

    void RemoveWhatWasWritten() {
        std::error_code error;
        for (int i = 0; i < written_; ++i) fs::remove(outDir_ / FrameName(i), error);
        if (createdOutDir_) fs::remove(outDir_, error);  // only when nothing else is in it
    }

    TPlayerHost host_;
    const fs::path outDir_;
    const bool force_;
    const bool progress_;
    bool createdOutDir_ = false;
    long total_ = 0;
    // Both only touched by Capture and after the run, on the user-interface thread.
    int written_ = 0;
    std::string writeError_;
};

}  // namespace

int RunExport(const Args& args) {
    std::vector<OptionSpec> specs = SharedPlaySpecs();
    specs.push_back({"force", "", "remove the frame-*.png files already in OUTDIR first"});
    ParsedOptions options = ParseOptions(args, specs);
    if (HelpPrinted(options, "zoetrel export [OPTIONS] FILE OUTDIR", kDescription, specs)) return 0;
    ExpectPositional(options, 2, 2);
    PlaySettings settings = ReadPlaySettings(options);
    if (settings.loop && !settings.frames) throw UsageError{"--loop needs --frames N, or the export never ends"};
    settings.speed = 0;
    WatchInterrupts();
    try {
        TExportCommand command(settings, options.positional[1], options.Has("force"));
        return command.Run(options.positional[0], settings.frames);
    } catch (const ExportError& e) {
        std::fprintf(stderr, "zoetrel export: %s\n", e.message.c_str());
        return 1;
    }
}

}  // namespace zoetrel::cli
