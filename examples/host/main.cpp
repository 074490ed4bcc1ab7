// A host application: a form with one TZoetrel that plays a FLIC file once
// and reports how many frames it showed.
//
//   zoetrel_host FILE [--window]
//
// Without --window it runs headless (the form is a memory surface), so it
// also works where there is no display.
#include <atomic>
#include <cstdio>
#include <string>

#include <zoetrel/FlicPlayer.h>
#include <zoetrel/platform/ui/Application.h>

int main(int argc, char** argv) {
    bool windowed = argc == 3 && std::string(argv[2]) == "--window";
    if (argc < 2 || argc > 3 || (argc == 3 && !windowed)) {
        std::fputs("usage: zoetrel_host FILE [--window]\n", stderr);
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
    player->OnNewSize([&](zp::TObject*) { form.SetBounds(0, 0, player->Width(), player->Height()); });
    // Raised on the playback thread.
    player->OnFrameChange([&](zp::TObject*) { frameChanges.fetch_add(1, std::memory_order_relaxed); });
    player->OnStop([](zp::TObject*) { zp::Application->Terminate(); });

    player->FileName(argv[1]);
    player->Open();
    zoetrel::TFlicInfo info{};
    player->QueryFlicInfo(info);
    if (info.State == zoetrel::stNone) {
        std::fprintf(stderr, "zoetrel_host: cannot open %s\n", argv[1]);
        return 1;
    }
    form.Show();
    player->Play();
    zp::Application->Run();

    player->QueryFlicInfo(info);
    std::printf("%s: %d x %d, %d frames, %d ms per frame\n", argv[1], info.Width, info.Height, info.Frames,
                info.Speed);
    std::printf("frames played: %d (frame changes: %d)\n", info.FramesPlayed, frameChanges.load());
    return 0;
}
