// What makes zoetrel play's window a player: the keys, the title, the
// opening size, and the picture kept in proportion, centred, whatever size
// the window is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Host.h"
#include "platform/graphics/Rect.h"

namespace zoetrel::cli {

// Narrower animations open at an integer scale at least this wide.
constexpr int kMinOpeningWidth = 320;
// ... unless that would make the window taller than this.
constexpr int kMaxOpeningHeight = 960;

// The integer scale a picture of width x height opens at: the smallest that
// reaches kMinOpeningWidth, within kMaxOpeningHeight; 1 when none helps.
int OpeningScale(int width, int height);
// The largest rectangle of the picture's proportions that fits the client
// area, centred in it.
zp::TRect LetterboxRect(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight);
// "anim.flc - frame 12/40 - paused": the frame on screen, counted from 1
// (the ring frame shows the first picture again, so it reads as 1).
std::string PlayerTitle(const std::string& fileName, const TFlicInfo& info, bool paused);

class TPlayerWindow {
public:
    // `host` has opened `file`, its player sized to the picture; the form
    // becomes `scale` times that, takes the keys and keeps the picture in
    // proportion as it is resized.
    TPlayerWindow(TPlayerHost& host, const std::string& file, int scale);
    ~TPlayerWindow();
    TPlayerWindow(const TPlayerWindow&) = delete;
    TPlayerWindow& operator=(const TPlayerWindow&) = delete;

    // Space and P pause and resume (play again once the run is over), Right
    // steps while paused, S pauses and steps (as in ffplay), Home starts
    // again, F toggles full screen, Escape and Q quit.
    void KeyDown(const std::string& key);
    // On the user-interface loop: a restart waiting for its run to end, and the title.
    void Update();
    bool QuitAsked() const { return quit_; }

    // Called before the window starts a run of its own (Space after the end, Home).
    std::function<void()> OnPlay;

private:
    void Layout();
    void Restart();
    void Play();

    TPlayerHost& host_;
    const std::string fileName_;
    const int pictureWidth_, pictureHeight_;  // the proportions kept
    bool restartPending_ = false;
    bool quit_ = false;
    std::uint32_t titledAt_ = 0;  // tick of the last title change
    bool titledRunning_ = false;  // whether frames were coming then
};

}  // namespace zoetrel::cli
