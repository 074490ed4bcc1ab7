/*
 * Fits the picture into the form, maps keys to player actions and keeps the caption in step with
 * the run. The constructor hooks the form's resize and key handlers and the destructor clears
 * them, so the host must outlive this object. A resize goes to Layout; a key goes to KeyDown,
 * which ends in Update, and the play loop calls Update as well. Restarting a running animation
 * takes two steps: Restart asks for the stop and sets restartPending_, and a later Update starts
 * the new run once the host reports the old one stopped.
 */
#include "PlayerWindow.h"

#include <algorithm>
#include <cstdint>

namespace zoetrel::cli {
namespace {

// Plain ASCII: a window manager that reads only WM_NAME shows it as it is.
constexpr const char* kTitleSeparator = " - ";
// Shortest time between two titles while frames are coming, so about five changes a second at
// most.
constexpr std::uint32_t kRunningTitleMs = 200;

// Rounds to the nearest integer, halves upwards: 7 / 2 gives (14 + 2) / 4 = 4. Holds for a
// dividend of zero or more and a positive divisor.
int RoundedQuotient(std::int64_t dividend, std::int64_t divisor) {
    return static_cast<int>((2 * dividend + divisor) / (2 * divisor));
}

}  // namespace

int OpeningScale(int width, int height) {
    if (width <= 0 || height <= 0 || width >= kMinOpeningWidth) return 1;
    // Rounded up: a picture 100 wide wants (320 + 99) / 100 = 4. If it is 300 high, 960 / 300
    // allows only 3, and 3 wins. One higher than 960 would allow 0, hence the floor of 1.
    const int wanted = (kMinOpeningWidth + width - 1) / width;
    const int allowed = std::max(1, kMaxOpeningHeight / height);
    return std::min(wanted, allowed);
}

zp::TRect LetterboxRect(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
    if (clientWidth <= 0 || clientHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {0, 0, 0, 0};
    // Compares the proportions by cross-multiplying, in 64 bits, instead of dividing. A 320x200
    // picture in an 800x600 client area: 160000 <= 192000, so the width fills up, the height
    // becomes 160000 / 320 = 500 and the top 50. The floor of 1 keeps a very long, thin picture
    // from vanishing.
    int width = clientWidth, height = clientHeight;
    // Whichever side runs out first sets the scale.
    if (std::int64_t{clientWidth} * pictureHeight <= std::int64_t{clientHeight} * pictureWidth)
        height = std::max(1, RoundedQuotient(std::int64_t{clientWidth} * pictureHeight, pictureWidth));
    else
        width = std::max(1, RoundedQuotient(std::int64_t{clientHeight} * pictureWidth, pictureHeight));
    const int left = (clientWidth - width) / 2;
    const int top = (clientHeight - height) / 2;
    return {left, top, left + width, top + height};
}

std::string PlayerTitle(const std::string& fileName, const TFlicInfo& info, bool paused) {
    // Wraps within the frame count: with 40 frames, the 41st one played reads (41 - 1) % 40 + 1 =
    // 1. Before the first frame it is 0.
    const int shown = info.FramesPlayed > 0 && info.Frames > 0 ? (info.FramesPlayed - 1) % info.Frames + 1 : 0;
    const char* state = paused ? "paused" : info.State == stPlay ? "playing" : "stopped";
    return fileName + kTitleSeparator + "frame " + std::to_string(shown) + "/" + std::to_string(info.Frames) +
           kTitleSeparator + state;
}

TPlayerWindow::TPlayerWindow(TPlayerHost& host, const std::string& file, int scale)
    : host_(host),
      fileName_(std::filesystem::path(file).filename().string()),
      pictureWidth_(host.Player().Width()),
      pictureHeight_(host.Player().Height()) {
    zp::TForm& form = host_.Form();
    form.Color(zp::clBlack);
    form.OnResize = [this](zp::TObject*) { Layout(); };
    form.OnKeyDown = [this](const std::string& key) { KeyDown(key); };
    form.SetBounds(form.Left(), form.Top(), pictureWidth_ * scale, pictureHeight_ * scale);
    Layout();
    Update();
}

// Both handlers capture `this`, and the form belongs to the host, so they must not stay behind.
TPlayerWindow::~TPlayerWindow() {
    zp::TForm& form = host_.Form();
    form.OnResize = nullptr;
    form.OnKeyDown = nullptr;
}

void TPlayerWindow::KeyDown(const std::string& key) {
    TZoetrel& player = host_.Player();
    if (key == "Escape" || key == "Q") {
        quit_ = true;
    } else if (key == "Space" || key == "P") {
        if (player.Paused()) player.Resume();
        else if (host_.Info().State == stPlay) player.Pause();
        else Play();
    } else if (key == "Right") {
        player.StepFrame();  // nothing unless paused
    } else if (key == "S") {
        // As ffplay's: pauses a running run, then shows one frame more.
        if (!player.Paused() && host_.Info().State == stPlay) player.Pause();
        player.StepFrame();
    } else if (key == "Home") {
        Restart();
    } else if (key == "F") {
        host_.Form().FullScreen(!host_.Form().FullScreen());
    }
    Update();
}

void TPlayerWindow::Update() {
    // The run asked to stop has raised OnStop: a new one may start.
    if (restartPending_ && host_.Stopped()) {
        // Cleared before playing, so that one request starts one run.
        restartPending_ = false;
        Play();
    }
    const TFlicInfo info = host_.Info();
    const bool paused = host_.Player().Paused();
    const std::string title = PlayerTitle(fileName_, info, paused);
    if (title == host_.Form().Caption()) return;
    // While frames come the title changes with each; a few times a second is
    // all anyone can read, and each change is a trip to the display.
    const bool running = info.State == stPlay && !paused;
    const std::uint32_t now = zp::GetTickCount();
    // Holds a title back only if frames were coming at the last change and still are; a pause, a
    // resume or a stop shows at once. The unsigned difference stays right when the tick counter
    // wraps.
    if (running && titledRunning_ && now - titledAt_ < kRunningTitleMs) return;
    host_.Form().Caption(title);
    titledAt_ = now;
    titledRunning_ = running;
}

void TPlayerWindow::Layout() {
    const zp::TForm& form = host_.Form();
    const zp::TRect place = LetterboxRect(form.ClientWidth(), form.ClientHeight(), pictureWidth_, pictureHeight_);
    host_.Player().SetBounds(place.Left, place.Top, place.Width(), place.Height());
}

void TPlayerWindow::Restart() {
    if (host_.Info().State != stPlay) return Play();
    host_.Player().Stop();
    restartPending_ = true;
}

void TPlayerWindow::Play() {
    // Called before the host plays, so a listener such as the trace clock is reset before the new
    // run's first frame.
    if (OnPlay) OnPlay();
    host_.Play();
}

}  // namespace zoetrel::cli
