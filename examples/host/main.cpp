// A host application: a form with one TZoetrel that plays FLIC files once
// each, in turn, and reports how many frames it showed. A file the player
// refuses (not a FLIC, damaged, cut short) is reported with the reason and
// skipped; the exit status is then 1.
//
//   zoetrel_host [--window] FILE...
//
// Without --window it runs headless (the form is a memory surface), so it
// also works where there is no display.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <zoetrel/FlicErrors.h>
#include <zoetrel/FlicPlayer.h>
#include <zoetrel/platform/ui/Application.h>

namespace {

// Open keeps the last good file's state after a refusal, so the refusal is
// what tells; a frame record cut short also raises an EInOutError.
bool Opens(zoetrel::TZoetrel& player, const std::string& file) {
    player.FileName(file);
    try {
        player.Open();
    } catch (const zoetrel::EFlicReadError&) {
    }
    const zoetrel::TFlicRefusal refusal = player.LastRefusal();
    if (refusal.Refused()) std::fprintf(stderr, "zoetrel_host: %s: %s\n", file.c_str(), refusal.Text().c_str());
    return !refusal.Refused();
}

void PlayOnce(zoetrel::TZoetrel& player, const std::atomic<bool>& stopped) {
    player.Play();
    while (!stopped.load()) zp::Application->ProcessMessages(50);
}

}  // namespace

int main(int argc, char** argv) {
    bool windowed = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--window") windowed = true;
        else files.push_back(argument);
    }
    if (files.empty()) {
        std::fputs("usage: zoetrel_host [--window] FILE...\n", stderr);
        return 2;
    }
    std::string error;
    if (windowed && !zp::Application->UseWindows(&error)) {
        std::fprintf(stderr, "zoetrel_host: no window (%s)\n", error.c_str());
        return 1;
    }

    zp::TForm form(nullptr);
    form.Caption("Zoetrel host");
    auto* player = new zoetrel::TZoetrel(&form);  // the form owns it
    std::atomic<int> frameChanges{0};
    std::atomic<bool> stopped{false};
    player->OnNewSize([&](zp::TObject*) { form.SetBounds(0, 0, player->Width(), player->Height()); });
    // Raised on the playback thread.
    player->OnFrameChange([&](zp::TObject*) { frameChanges.fetch_add(1, std::memory_order_relaxed); });
    player->OnStop([&](zp::TObject*) { stopped.store(true); });
    form.Show();

    int status = 0;
    for (const std::string& file : files) {
        if (!Opens(*player, file)) {
            status = 1;
            continue;
        }
        stopped.store(false);
        frameChanges.store(0);
        PlayOnce(*player, stopped);
        zoetrel::TFlicInfo info{};
        player->QueryFlicInfo(info);
        std::printf("%s: %d x %d, %d frames, %d ms per frame\n", file.c_str(), info.Width, info.Height, info.Frames,
                    info.Speed);
        std::printf("frames played: %d (frame changes: %d)\n", info.FramesPlayed, frameChanges.load());
    }
    return status;
}
