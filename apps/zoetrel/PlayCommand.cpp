// zoetrel play: plays a FLIC file (or the bundled sample) in a window sized
// to the animation, or headless.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "Host.h"
#include "PlayerWindow.h"
#include "Png.h"
#include "Signals.h"
#include "StandardInput.h"
#include "platform/runtime/Threads.h"

namespace zoetrel::cli {
namespace {

std::vector<OptionSpec> PlaySpecs() {
    std::vector<OptionSpec> specs = SharedPlaySpecs();
    specs.push_back({"speed", "MS", "show a frame every MS milliseconds instead of the file's speed"});
    specs.push_back({"extend-palette", "", "take all 256 system palette entries while playing"});
    specs.push_back({"headless", "", "play without a window"});
    specs.push_back({"trace", "", "print one JSON line per frame, loop and stop event on stdout"});
    return specs;
}

// Not in the help: for tests that check what a real window shows.
const OptionSpec kScreenshotSpec{"screenshot", "PNG", "write the window's pixels after the first frame"};

constexpr const char* kDescription =
    "Plays FILE, or the bundled sample without one, in a window sized to the animation\n"
    "(small ones at a whole multiple, at least 320 pixels wide). The window can be resized;\n"
    "the picture keeps its proportions. FILE \"-\" plays standard input (read into memory).\n"
    "\n"
    "Keys: Space or p pauses and resumes; s pauses and shows the next frame; Right shows\n"
    "the next frame while paused; Home starts again; f toggles full screen; Esc or q quits.\n"
    "\n"
    "The command ends when the run stops, except that a window without --frames stays\n"
    "open until closed. A file damaged part-way plays its good frames, then the command\n"
    "says where it is damaged and exits 1.";

std::string BundledSample() {
    std::filesystem::path sample = ExecutableDir() / ".." / "share" / "zoetrel" / "sample.flc";
    return sample.lexically_normal().string();
}

// One JSON line per event; one write per line so that lines never interleave.
class TTrace {
public:
    void Start() { start_ = Now(); }
    void Line(THostEvent event, const TFlicInfo& info) const {
        static constexpr const char* kNames[] = {"frame", "loop", "stop"};
        char line[192];
        const std::int64_t elapsed = Now() - start_;
        int length = std::snprintf(line, sizeof(line),
                                   "{\"event\":\"%s\",\"current\":%d,\"played\":%d,\"ms\":%lld,\"us\":%lld}\n",
                                   kNames[static_cast<int>(event)], info.CurrentFrame, info.FramesPlayed,
                                   static_cast<long long>(elapsed / 1000000), static_cast<long long>(elapsed / 1000));
        std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
        std::fflush(stdout);
    }

private:
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<std::int64_t> start_{0};
};

// Reads back what the window shows, on the user-interface thread.
bool WriteScreenshot(zp::TForm& form, const std::string& path) {
    bool written = false;
    zp::TThread::Synchronize([&] {
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        if (zp::Application->Backend().ReadWindowPixels(form, pixels, width, height))
            written = WriteRgbPng(path, PixelsRgb(pixels), width, height);
    });
    return written;
}

class TPlayCommand {
public:
    TPlayCommand(const ParsedOptions& options, const PlaySettings& settings, bool windowed)
        : options_(options),
          limited_(settings.frames != 0),
          exactSize_(settings.width != 0),
          windowed_(windowed),
          host_("play", settings) {}

    int Run(const std::string& path, const std::string& file) {
        if (!host_.Open(path, file)) return 1;
        if (windowed_) OpenWindow(file);
        host_.OnEvent = [this](THostEvent event) { Event(event); };
        host_.Form().Show();
        trace_.Start();
        host_.Play();
        // A window without --frames outlives its run until the user quits.
        const bool endsWithRun = !windowed_ || limited_;
        host_.RunUntil([&] {
            if (window_) window_->Update();
            return (window_ && window_->QuitAsked()) || (endsWithRun && host_.Stopped());
        });
        if (const int signal = InterruptSignal()) return host_.EndInterrupted(signal);
        return host_.Failed() || screenshotFailed_ ? 1 : 0;
    }

private:
    // --size is kept exactly; the animation's own size may be scaled up.
    void OpenWindow(const std::string& file) {
        const TZoetrel& player = host_.Player();
        const int scale = exactSize_ ? 1 : OpeningScale(player.Width(), player.Height());
        window_.emplace(host_, file, scale);
        window_->OnPlay = [this] { trace_.Start(); };
        // The repaint that sizing asked for, now: later it would wipe the first frame.
        zp::Application->ProcessMessages();
    }

    // On the playback thread.
    void Event(THostEvent event) {
        // The title follows the counts this event changed; while frames come,
        // each frame's hand-over brings the loop round anyway.
        if (windowed_ && (event != THostEvent::Frame || host_.Player().Paused())) zp::WakeMainThread();
        TFlicInfo info = host_.Info();
        if (options_.Has("trace")) trace_.Line(event, info);
        if (event == THostEvent::Frame && info.FramesPlayed == 1 && options_.Has("screenshot") &&
            !WriteScreenshot(host_.Form(), options_.Value("screenshot"))) {
            std::fprintf(stderr, "zoetrel play: cannot take a screenshot into %s\n", options_.Value("screenshot").c_str());
            screenshotFailed_ = true;
        }
    }

    // Declared before the host: its run, ended only when the host goes, still reports to Event.
    const ParsedOptions& options_;
    const bool limited_;
    const bool exactSize_;
    const bool windowed_;
    TTrace trace_;
    std::atomic<bool> screenshotFailed_{false};
    TPlayerHost host_;
    std::optional<TPlayerWindow> window_;  // goes first: it hands the form's handlers back
};

}  // namespace

int RunPlay(const Args& args) {
    std::vector<OptionSpec> specs = PlaySpecs();
    std::vector<OptionSpec> accepted = specs;
    accepted.push_back(kScreenshotSpec);
    ParsedOptions options = ParseOptions(args, accepted);
    if (HelpPrinted(options, "zoetrel play [OPTIONS] [FILE]", kDescription, specs)) return 0;
    ExpectPositional(options, {"FILE"}, 0);
    PlaySettings settings = ReadPlaySettings(options);
    const std::string file = options.positional.empty() ? BundledSample() : options.positional.front();
    // Read before signals are watched: an interrupt while standard input is read ends the command at once.
    std::optional<TStandardInput> input;
    if (IsStandardInput(file)) input.emplace();
    WatchInterrupts();
    const bool windowed = !options.Has("headless");
    std::string error;
    if (windowed && !zp::Application->UseWindows(&error)) {
        std::fprintf(stderr, "zoetrel play: no display (%s); use --headless or 'zoetrel export'\n", error.c_str());
        return 1;
    }
    TPlayCommand command(options, settings, windowed);
    return command.Run(input ? input->Path() : file, file);
}

}  // namespace zoetrel::cli
