// One playback run: reads (when streaming), decodes, shows and paces the
// frames of its player on a thread of its own, and frees itself at the end.
#pragma once

#include <atomic>
#include <string>

#include "component/Internals.h"
#include "platform/runtime/Threads.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

class TFlicThread : public zp::TThread {
public:
    explicit TFlicThread(TZoetrel* player);  // created suspended, FreeOnTerminate
    ~TFlicThread() override;                 // tells the player its run has ended

    TZoetrel* FPlayer;
    // The loop has been left: the run only tears down and reports from here on.
    std::atomic<bool> FEnding{false};

protected:
    void Execute() override;

private:
    bool StartStream();
    void PlayFrames();
    void ShowFrame();
    void WaitOutInterval();
    void Advance();
    void EndRun(const std::string& error);
    std::string StoppedMessage(const std::string& error) const;

    detail::TFlicStream FStream;
    bool FStreaming = false;
    bool FTimerRaised = false;
};

}  // namespace zoetrel
