// What play and export share: their common options, and a form with one
// player on it that reports each failure with its reason (in a window also in
// a box, after the component's own), asks the unknown-chunk question once per
// chunk type and run where someone can answer it (headless the answer is
// Ignore and the skipped chunks are counted), and stops after a given number
// of frames or when a signal asks the command to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Options.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel::cli {

struct PlaySettings {
    bool loop = false;
    bool disk = false;
    bool readBig = false;
    bool extendPalette = false;
    std::optional<std::int32_t> speed;  // custom interval in milliseconds
    double contrast = 1.0;
    std::uint8_t brightness = 0;
    int width = 0, height = 0;  // --size; 0: the animation's own
    long frames = 0;            // --frames; 0: no limit
};

// --loop --frames --size --contrast --brightness --disk --read-big
std::vector<OptionSpec> SharedPlaySpecs();
PlaySettings ReadPlaySettings(const ParsedOptions& options);
// From min to max positional arguments, else a UsageError.
void ExpectPositional(const ParsedOptions& options, std::size_t min, std::size_t max);
// The arguments `names` (the first `required` of them needed), else a
// UsageError that names the first one missing.
void ExpectPositional(const ParsedOptions& options, const std::vector<std::string>& names, std::size_t required);

// The folder of the running zoetrel executable.
std::filesystem::path ExecutableDir();

enum class THostEvent { Frame, Loop, Stop };

class TPlayerHost {
public:
    // `command` names the subcommand in the lines this host prints.
    TPlayerHost(const std::string& command, const PlaySettings& settings);
    ~TPlayerHost();
    TPlayerHost(const TPlayerHost&) = delete;
    TPlayerHost& operator=(const TPlayerHost&) = delete;

    // Opens the file and fits control and form to the picture (or --size).
    // False when the file was refused or could not be read; its failure has
    // been reported (in a window also in a box, after the component's own).
    // A file damaged after its first record opens streamed: its good frames
    // play, then the run reports where it is damaged.
    bool Open(const std::string& file) { return Open(file, file); }
    // Opens `path` and names it `name` in what it says ("-" for a copy of standard input).
    bool Open(const std::string& path, const std::string& name);
    void Play();
    // Runs the message loop until the run has stopped, a failure was shown,
    // the application was told to quit, or `done` says so.
    void RunUntil(const std::function<bool()>& done);
    // After a signal: stops the run, waits for its end and returns the exit
    // code that the signal asks for.
    int EndInterrupted(int signal);

    bool Failed() const { return failed_; }
    bool Stopped() const { return stopped_; }
    zp::TForm& Form() { return *form_; }
    TZoetrel& Player() { return *player_; }
    TFlicInfo Info() const;

    // Called on the playback thread for every event, before --frames is applied.
    std::function<void(THostEvent)> OnEvent;

private:
    int ShowMessage(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons);
    int AnswerUnknownChunk(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons);
    int Ask(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons);
    bool CanAsk() const;
    bool OpenPlayer();
    bool FailToOpen();
    // Reports the reason (after the frames shown, if any) on stderr, and in a
    // box when there is a window. Returns false, for Open.
    bool Fail(const std::string& reason);
    void ReportDamage();
    void ReportSkippedChunks();
    void Raised(THostEvent event);

    const std::string command_;
    std::string file_;
    PlaySettings settings_;
    std::unique_ptr<zp::TForm> form_;
    TZoetrel* player_;  // owned by the form
    zp::TMessageDlgHandler previousHandler_;
    std::atomic<bool> failed_{false};
    // While Open runs, on its thread: what it showed or raised.
    struct THeldMessage {
        std::string message;
        zp::TMsgDlgButtons buttons;
    };
    bool holding_ = false;
    THeldMessage held_;
    std::string raised_;
    // Why memory Open refused the file the run streams; empty when it did not.
    TFlicRefusal damage_;
    std::atomic<bool> stopped_{false};
    // Question -> chunks skipped in this run; the run asks, the run reports.
    std::mutex skippedLock_;
    std::map<std::string, long> skipped_;
};

}  // namespace zoetrel::cli
