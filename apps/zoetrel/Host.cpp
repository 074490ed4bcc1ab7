#include "Host.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "Failure.h"
#include "Signals.h"
#include "platform/runtime/Threads.h"

namespace zoetrel::cli {
namespace {

// "Unknown chunk type! (99) continue?" -> "99"
std::string ChunkTypeIn(const std::string& question) {
    const auto open = question.find('('), close = question.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return question;
    return question.substr(open + 1, close - open - 1);
}

}  // namespace

std::vector<OptionSpec> SharedPlaySpecs() {
    return {
        {"loop", "", "loop through the ring frame until stopped"},
        {"frames", "N", "stop after N shown frames"},
        {"size", "WxH", "stretch the picture to W x H pixels"},
        {"contrast", "X", "multiply every palette colour, or a colour file's channels, by X (default 1.0)"},
        {"brightness", "N", "add N (0..255) to every palette colour, or a colour file's channels"},
        {"disk", "", "stream the frames from disk instead of loading them first"},
        {"read-big", "", "when streaming, read each frame record in one block"},
    };
}

PlaySettings ReadPlaySettings(const ParsedOptions& options) {
    PlaySettings settings;
    settings.loop = options.Has("loop");
    settings.disk = options.Has("disk");
    settings.readBig = options.Has("read-big");
    settings.extendPalette = options.Has("extend-palette");
    if (options.Has("speed"))
        settings.speed = static_cast<std::int32_t>(ParseInteger("speed", options.Value("speed"), 0, 3600000));
    // A colour of 1 times 255 is already white; a negative factor has no colour to show.
    if (options.Has("contrast")) settings.contrast = ParseReal("contrast", options.Value("contrast"), 0, 255);
    if (options.Has("brightness"))
        settings.brightness = static_cast<std::uint8_t>(ParseInteger("brightness", options.Value("brightness"), 0, 255));
    if (options.Has("size")) ParseSize("size", options.Value("size"), settings.width, settings.height);
    if (options.Has("frames")) settings.frames = ParseInteger("frames", options.Value("frames"), 1, 1000000000);
    return settings;
}

void ExpectPositional(const ParsedOptions& options, std::size_t min, std::size_t max) {
    if (options.positional.size() > max) throw UsageError{"unexpected argument '" + options.positional[max] + "'"};
    if (options.positional.size() < min) throw UsageError{"missing argument"};
}

void ExpectPositional(const ParsedOptions& options, const std::vector<std::string>& names, std::size_t required) {
    ExpectPositional(options, 0, names.size());
    if (options.positional.size() < required) throw UsageError{"missing argument " + names[options.positional.size()]};
}

std::filesystem::path ExecutableDir() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(path, length)).parent_path();
}

TPlayerHost::TPlayerHost(const std::string& command, const PlaySettings& settings)
    : command_(command),
      settings_(settings), form_(std::make_unique<zp::TForm>(nullptr)), player_(new TZoetrel(form_.get())) {
    previousHandler_ = zp::SetMessageDlgHandler(
        [this](const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons) {
            return ShowMessage(message, type, buttons);
        });
    player_->LoopPlayback(settings.loop);
    player_->PlayFrom(settings.disk ? plDisk : plRAM);
    player_->ReadBig(settings.readBig);
    player_->Extend256Palette(settings.extendPalette);
    player_->Contrast(settings.contrast);
    player_->Brightness(settings.brightness);
    if (settings.speed) {
        player_->PlaySpeed(plCustom);
        player_->CustomSpeed(*settings.speed);
    }
    player_->AutoSize(settings.width == 0);
    player_->OnFrameChange([this](zp::TObject*) { Raised(THostEvent::Frame); });
    player_->OnLoop([this](zp::TObject*) { Raised(THostEvent::Loop); });
    player_->OnStop([this](zp::TObject*) { Raised(THostEvent::Stop); });
}

TPlayerHost::~TPlayerHost() {
    // Before the form: the player waits for its run, which still draws on the form.
    delete player_;
    form_.reset();
    zp::SetMessageDlgHandler(previousHandler_);
    ReportSkippedChunks();  // of a run that ended without OnStop
}

bool TPlayerHost::Open(const std::string& path, const std::string& name) {
    file_ = name;
    player_->FileName(path);
    if (!OpenPlayer()) {
        const TFlicRefusal refusal = player_->LastRefusal();
        // A record refused in memory leaves the good frames before it: they are
        // streamed, and the run says where the file is damaged.
        if (refusal.Record <= 0 || settings_.disk) return FailToOpen();
        damage_ = refusal;
        player_->PlayFrom(plDisk);
        if (!OpenPlayer()) return FailToOpen();
    }
    TFlicInfo info = Info();
    // Streaming leaves the control's size alone; fit it here in every mode.
    const int width = settings_.width ? settings_.width : info.Width;
    const int height = settings_.height ? settings_.height : info.Height;
    player_->SetBounds(0, 0, width, height);
    form_->SetBounds(form_->Left(), form_->Top(), width, height);
    // The repaint that sizing asked for, now: later it would wipe the first frame.
    zp::Application->ProcessMessages();
    return true;
}

// What Open shows or raises is held back: a file it refuses for a record is
// tried again, streamed, and only the last verdict is told.
bool TPlayerHost::OpenPlayer() {
    held_ = {};
    raised_.clear();
    holding_ = true;
    try {
        player_->Open();
    } catch (const std::exception& e) {
        raised_ = e.what();
    }
    holding_ = false;
    return raised_.empty() && held_.message.empty() && Info().State == stStop;
}

bool TPlayerHost::FailToOpen() {
    // The component's own box first, as it would have shown it.
    if (!held_.message.empty() && CanAsk()) Ask(held_.message, zp::mtError, held_.buttons);
    return Fail(ReasonOf(*player_, raised_.empty() ? held_.message : raised_));
}

void TPlayerHost::Play() {
    stopped_ = false;
    player_->Play();
}

void TPlayerHost::RunUntil(const std::function<bool()>& done) {
    // The events below wake the wait, so done() is seen at once.
    constexpr int kIdleWaitMs = 250;
    while (!failed_ && !zp::Application->Terminated() && !done()) zp::Application->ProcessMessages(kIdleWaitMs);
}

int TPlayerHost::EndInterrupted(int signal) {
    player_->Stop();
    constexpr int kIdleWaitMs = 250;
    while (!stopped_ && Info().State == stPlay) zp::Application->ProcessMessages(kIdleWaitMs);
    return InterruptedExitCode(signal);
}

TFlicInfo TPlayerHost::Info() const {
    TFlicInfo info{};
    player_->QueryFlicInfo(info);
    return info;
}

int TPlayerHost::ShowMessage(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons) {
    // Load and run errors end playback; the unknown-chunk question (Ignore goes on) does not.
    if (type == zp::mtError && buttons.Contains(zp::mbIgnore)) return AnswerUnknownChunk(message, type, buttons);
    if (type != zp::mtError) return Ask(message, type, buttons);
    if (holding_) {
        held_ = {message, buttons};
        return zp::mrAbort;
    }
    failed_ = true;
    zp::WakeMainThread();
    // Headless the line below says it all; a window shows the component's own box first.
    const int answer = CanAsk() ? Ask(message, type, buttons) : zp::mrAbort;
    Fail(ReasonOf(*player_, message));
    return answer;
}

bool TPlayerHost::CanAsk() const { return previousHandler_ || zp::Application->Windowed(); }

bool TPlayerHost::Fail(const std::string& reason) {
    failed_ = true;
    const int shown = Info().FramesPlayed;
    std::string text = reason;
    if (shown > 0) text = "stopped after " + Counted(shown, "frame") + ": " + reason;
    ReportFailure(command_, file_, text);
    if (CanAsk()) Ask(file_ + ": " + text, zp::mtError, {zp::mbOK});
    return false;
}

// A damaged ring frame: the run showed every frame before it and ended.
void TPlayerHost::ReportDamage() {
    if (!damage_.Refused() || failed_) return;
    const TFlicInfo info = Info();
    if (info.FramesPlayed >= info.Frames) Fail(damage_.Text());
}

// A file may hold the same unknown chunk type in every frame: the question is
// put once per type and run, its later cases are skipped and counted.
int TPlayerHost::AnswerUnknownChunk(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons) {
    // Where no one can answer, the answer is Ignore, and the count at the end says so.
    if (!CanAsk()) {
        std::lock_guard lock(skippedLock_);
        ++skipped_[message];
        return zp::mrIgnore;
    }
    {
        std::lock_guard lock(skippedLock_);
        if (auto asked = skipped_.find(message); asked != skipped_.end()) {
            ++asked->second;
            return zp::mrIgnore;
        }
    }
    const int answer = Ask(message, type, buttons);
    std::lock_guard lock(skippedLock_);
    skipped_[message] = 1;
    return answer;
}

int TPlayerHost::Ask(const std::string& message, zp::TMsgDlgType type, zp::TMsgDlgButtons buttons) {
    if (previousHandler_) return previousHandler_(message, type, buttons);
    int answer = zp::mrNone;
    zp::TThread::Synchronize([&] { answer = zp::Application->Backend().MessageBox(message, type, buttons); });
    return answer;
}

void TPlayerHost::ReportSkippedChunks() {
    std::lock_guard lock(skippedLock_);
    for (const auto& [question, count] : skipped_) {
        const std::string text = "skipped " + Counted(count, "chunk") + " of unknown type " + ChunkTypeIn(question);
        std::fputs(FileLine(command_, file_, text).c_str(), stderr);
    }
    skipped_.clear();
}

void TPlayerHost::Raised(THostEvent event) {
    if (OnEvent) OnEvent(event);
    if (event == THostEvent::Stop) ReportSkippedChunks();
    if (event == THostEvent::Stop) ReportDamage();
    if (event == THostEvent::Stop) stopped_ = true;
    if (event == THostEvent::Frame && settings_.frames && Info().FramesPlayed == settings_.frames) player_->Stop();
    if (event == THostEvent::Stop) zp::WakeMainThread();
}

}  // namespace zoetrel::cli
