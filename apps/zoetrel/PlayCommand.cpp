// zoetrel play: plays a FLIC file (or the bundled sample) in a window sized
// to the animation, or headless.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "Host.h"
#include "Png.h"
#include "Signals.h"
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
    "Plays FILE, or the bundled sample without one, in a window sized to the animation.\n"
    "Space stops and restarts, Esc or q quits. The command ends when the run stops,\n"
    "except that a window without --frames stays open until closed.";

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
    TPlayCommand(const ParsedOptions& options, const PlaySettings& settings)
        : host_("play", settings), options_(options), limited_(settings.frames != 0) {}

    int Run(const std::string& file, bool windowed) {
        if (!host_.Open(file)) return 1;
        zp::TForm& form = host_.Form();
        form.Caption("Zoetrel - " + std::filesystem::path(file).filename().string());
        form.OnKeyDown = [this](const std::string& key) { KeyDown(key); };
        host_.OnEvent = [this](THostEvent event) { Event(event); };
        form.Show();
        trace_.Start();
        host_.Play();
        // A window without --frames outlives its run until the user quits.
        const bool endsWithRun = !windowed || limited_;
        host_.RunUntil([&] { return quit_ || (endsWithRun && host_.Stopped()); });
        if (const int signal = InterruptSignal()) return host_.EndInterrupted(signal);
        return host_.Failed() || screenshotFailed_ ? 1 : 0;
    }

private:
    void KeyDown(const std::string& key) {
        if (key == "Escape" || key == "Q") {
            quit_ = true;
        } else if (key == "Space") {
            if (host_.Info().State == stPlay) {
                host_.Player().Stop();
            } else {
                trace_.Start();
                host_.Play();
            }
        }
    }

    // On the playback thread.
    void Event(THostEvent event) {
        TFlicInfo info = host_.Info();
        if (options_.Has("trace")) trace_.Line(event, info);
        if (event == THostEvent::Frame && info.FramesPlayed == 1 && options_.Has("screenshot") &&
            !WriteScreenshot(host_.Form(), options_.Value("screenshot"))) {
            std::fprintf(stderr, "zoetrel play: cannot take a screenshot into %s\n", options_.Value("screenshot").c_str());
            screenshotFailed_ = true;
        }
    }

    TPlayerHost host_;
    const ParsedOptions& options_;
    const bool limited_;
    TTrace trace_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> screenshotFailed_{false};
};

}  // namespace

int RunPlay(const Args& args) {
    std::vector<OptionSpec> specs = PlaySpecs();
    std::vector<OptionSpec> accepted = specs;
    accepted.push_back(kScreenshotSpec);
    ParsedOptions options = ParseOptions(args, accepted);
    if (HelpPrinted(options, "zoetrel play [OPTIONS] [FILE]", kDescription, specs)) return 0;
    ExpectPositional(options, 0, 1);
    PlaySettings settings = ReadPlaySettings(options);
    WatchInterrupts();
    const bool windowed = !options.Has("headless");
    std::string error;
    if (windowed && !zp::Application->UseWindows(&error)) {
        std::fprintf(stderr, "zoetrel play: no display (%s); use --headless or 'zoetrel export'\n", error.c_str());
        return 1;
    }
    std::string file = options.positional.empty() ? BundledSample() : options.positional.front();
    TPlayCommand command(options, settings);
    return command.Run(file, windowed);
}

}  // namespace zoetrel::cli
