// One playback run: reads (when streaming), decodes, shows and paces the
// frames of its player on a thread of its own, reports its end to the
// player's run and frees itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flic/FrameSource.h"
#include "playback/PlaybackRun.h"
#include "platform/runtime/Threads.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

class TFlicThread : public zp::TThread {
public:
    // Created suspended; the player's run resumes it and it frees itself.
    explicit TFlicThread(TZoetrel* player);

    TZoetrel* FPlayer;

protected:
    void Execute() override;

private:
    bool OpenSource();
    void PlayFrames();
    detail::TPlaybackRun::TTurn AwaitTurn();
    void ShowFrame(std::optional<std::uint32_t> quietUntil);
    std::int64_t Interval() const;
    std::optional<std::uint32_t> QuietUntil() const;
    void WaitOutInterval();
    void Advance();
    void EndRun(const std::string& error);
    std::string StoppedMessage(const std::string& error) const;

    TFrameSource FSource{*FPlayer};
    bool FTimerRaised = false;
};

}  // namespace zoetrel
