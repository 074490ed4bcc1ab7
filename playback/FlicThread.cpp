// Playback runs: Play and Stop, the run itself, and waiting for its end.
#include "playback/FlicThread.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "flic/Format.h"
#include "platform/ui/Dialogs.h"
#include "platform/runtime/System.h"

namespace zoetrel {
namespace {

// A wait longer than this is cut into slices so that a stop request is seen.
constexpr std::int64_t kWaitSliceMs = 50;

// Reports the end of the run last of all, also when an event handler throws.
class TRunEndReport {
public:
    explicit TRunEndReport(detail::TPlaybackRun& run) : run_(run) {}
    ~TRunEndReport() { run_.MarkEnded(); }
    TRunEndReport(const TRunEndReport&) = delete;
    TRunEndReport& operator=(const TRunEndReport&) = delete;

private:
    detail::TPlaybackRun& run_;
};

}  // namespace

void TZoetrel::Play() {
    if (FPlaying) return;
    detail::TPlaybackRun& run = FState->Run;
    // Play straight after OnStop meets a run that is only tearing down:
    // wait for it rather than ignore the request.
    if (run.Ending() && !run.IsRunThread()) run.Wait();
    run.Start(std::make_unique<TFlicThread>(this));  // refused while a run starts or plays
}

void TZoetrel::Stop() { FState->Run.RequestStop(); }

void TZoetrel::Pause() { FState->Run.Pause(); }

void TZoetrel::Resume() { FState->Run.Resume(); }

bool TZoetrel::Paused() const { return FState->Run.Paused(); }

void TZoetrel::StepFrame() { FState->Run.Step(); }

void TZoetrel::WaitForRunEnd() {
    detail::TPlaybackRun& run = FState->Run;
    // Open or Destroy from the run's own events would free what the run is using.
    if (run.IsRunThread())
        throw zp::Exception("Open and Destroy cannot be called from the component's own playback events");
    run.RequestStop();
    run.Wait();
}

TFlicThread::TFlicThread(TZoetrel* player) : zp::TThread(true), FPlayer(player) {}

void TFlicThread::Execute() {
    const TRunEndReport report(FPlayer->FState->Run);
    if (!OpenSource()) {
        FPlayer->FState->Run.MarkEnding();
        return;
    }
    FPlayer->FPlaying = true;
    std::string error;
    try {
        PlayFrames();
    } catch (const EFlicFormatError&) {
        error = RunLoadErrorMessage(FPlayer->FileName());  // the reason is the player's last refusal
    } catch (const std::exception& e) {
        error = StoppedMessage(e.what());
    } catch (...) {
        error = StoppedMessage("unknown error");
    }
    EndRun(error);
}

std::string TFlicThread::StoppedMessage(const std::string& error) const {
    return "Playback of " + FPlayer->FileName() + " stopped: " + error;
}

// A streamed header is checked again here; a refused one was already reported.
bool TFlicThread::OpenSource() {
    try {
        return FSource.Open();
    } catch (const std::exception& e) {
        zp::MessageDlg(StoppedMessage(e.what()), zp::mtError, {zp::mbOK}, 0);
        return false;
    }
}

void TFlicThread::PlayFrames() {
    TZoetrel& player = *FPlayer;
    player.SetupSurface();
    player.FFramesPlayed = 0;
    player.FCurrentFrame = 0;
    zp::timeBeginPeriod(1);
    FTimerRaised = true;
    player.FLastTick = zp::GetTickCount();
    do {
        const detail::TPlaybackRun::TTurn turn = AwaitTurn();
        if (turn == detail::TPlaybackRun::TTurn::Stop) break;
        if (turn == detail::TPlaybackRun::TTurn::Resume) player.FLastTick = zp::GetTickCount();
        // A step shows its frame at once; the pace is for playing.
        const bool step = turn == detail::TPlaybackRun::TTurn::Step;
        ShowFrame(step ? std::nullopt : QuietUntil());
        if (!step) WaitOutInterval();
        player.FLastTick = zp::GetTickCount();
        ++player.FFramesPlayed;
        ++player.FCurrentFrame;
        Advance();
        player.RaiseEvent(&TZoetrel::FOnFrameChange);
    } while (!Terminated());
}

// While paused, a repaint of the control asks for the held picture again: the
// run shows it, since only the run may touch its surface.
detail::TPlaybackRun::TTurn TFlicThread::AwaitTurn() {
    for (;;) {
        const detail::TPlaybackRun::TTurn turn = FPlayer->FState->Run.AwaitTurn();
        if (turn != detail::TPlaybackRun::TTurn::Redraw) return turn;
        if (FPlayer->FFramesPlayed > 0) zp::TThread::Synchronize([this] { FPlayer->SyncBlit(); });
    }
}

void TFlicThread::ShowFrame(std::optional<std::uint32_t> quietUntil) {
    TZoetrel& player = *FPlayer;
    const int record = FSource.Give(player.FCurrentFrame);
    try {
        player.DrawFrame(static_cast<std::uint16_t>(record));
        player.PresentFrame(quietUntil);
    } catch (...) {
        // The run ends here and nothing else releases the record.
        FSource.Release(record);
        throw;
    }
    FSource.Release(record);
}

std::int64_t TFlicThread::Interval() const {
    const TZoetrel& player = *FPlayer;
    return player.FPlaySpeed == plCustom ? player.FCustomSpeed.load() : player.FHeader.speed;
}

// The frame's interval is spent asleep anyway: the hand-over of a frame need
// not wake the run when it ends, only the interval's end does (or a slice's,
// so that a stop request is still seen in time).
std::optional<std::uint32_t> TFlicThread::QuietUntil() const {
    const std::int64_t interval = Interval();
    if (interval <= 0) return std::nullopt;
    return FPlayer->FLastTick + static_cast<std::uint32_t>(std::min(interval, kWaitSliceMs));
}

void TFlicThread::WaitOutInterval() {
    const TZoetrel& player = *FPlayer;
    const std::int64_t interval = Interval();
    if (interval <= 0) return;
    const std::uint32_t lastTick = player.FLastTick;
    const std::uint32_t deadline = lastTick + static_cast<std::uint32_t>(interval);
    auto elapsed = [lastTick] { return std::llabs(static_cast<std::int32_t>(zp::GetTickCount() - lastTick)); };
    // A file's speed can ask for days per frame: a stop request ends the
    // wait, and so does a pause, which then holds at once.
    const detail::TPlaybackRun& run = player.FState->Run;
    auto cut = [&] { return Terminated() || run.Paused(); };
    while (!cut() && interval - elapsed() > kWaitSliceMs) zp::SleepUntilTick(zp::GetTickCount() + kWaitSliceMs);
    if (!cut()) zp::SleepUntilTick(deadline);
    while (elapsed() < interval && !cut()) zp::Sleep(0);
}

// The frame count has already moved past the frame shown.
void TFlicThread::Advance() {
    TZoetrel& player = *FPlayer;
    const TFrameSequence::TAfter after = player.FState->Sequence.After(player.FCurrentFrame - 1, player.FLoopPlayback);
    if (after.Ends) Terminate();
    if (!after.Looped) return;
    player.FCurrentFrame = after.Step;
    FSource.Rewind();
    player.RaiseEvent(&TZoetrel::FOnLoop);
}

// Runs also after an error, so that nothing of the run outlives it.
void TFlicThread::EndRun(const std::string& error) {
    TZoetrel& player = *FPlayer;
    player.FState->Run.MarkEnding();
    std::string message = error;
    try {
        if (player.FPlatformId == zp::VER_PLATFORM_WIN32_NT) zp::GdiFlush();
        if (FTimerRaised) zp::timeEndPeriod(1);
        FSource.Close();
    } catch (const std::exception& e) {
        if (message.empty()) message = StoppedMessage(e.what());
    }
    player.TeardownSurface();
    player.FPlaying = false;
    if (!message.empty()) zp::MessageDlg(message, zp::mtError, {zp::mbOK}, 0);
    // The run's last event: what its handler throws is shown as any other event's is.
    try {
        player.RaiseEvent(&TZoetrel::FOnStop);
    } catch (const std::exception& e) {
        zp::MessageDlg(StoppedMessage(e.what()), zp::mtError, {zp::mbOK}, 0);
    } catch (...) {
        zp::MessageDlg(StoppedMessage("unknown error"), zp::mtError, {zp::mbOK}, 0);
    }
}

}  // namespace zoetrel
