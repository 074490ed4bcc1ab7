#include <cstdio>

#include <zoetrel/FlicPlayer.h>
#include <zoetrel/platform/ui/Application.h>

int main(int argc, char** argv) {
    zp::Application->UseWindows(nullptr);        // without a display it stays headless
    zp::TForm form(nullptr);                    // a window (with SDL2) or a memory surface
    form.SetBounds(0, 0, 640, 480);
    auto* player = new zoetrel::TZoetrel(&form);  // Create: owned by the form, placed on it
    player->FileName(argc > 1 ? argv[1] : "intro.flc");
    player->LoopPlayback(false);                // true: loop through the ring frame until stopped
    player->Contrast(1.2);                      // goes through ContrastSet
    player->OnFrameChange([&](zp::TObject*) {   // raised on the playback thread
        zoetrel::TFlicInfo info{};
        player->QueryFlicInfo(info);
    });
    player->OnStop([](zp::TObject*) { zp::Application->Terminate(); });  // after the last frame
    form.Show();
    try {
        player->Open();                         // reads the file (PlayFrom plRAM: all frames)
    } catch (const zoetrel::EFlicReadError&) {  // a frame record cut short: LastRefusal() says where
    }
    if (player->LastRefusal().Refused()) {      // refused: no OnStop will come (the state is not what tells)
        std::fprintf(stderr, "%s\n", player->LastRefusal().Text().c_str());
        return 1;
    }
    player->Play();                             // starts the playback thread
    zp::Application->Run();                     // message loop: window events and Synchronize
}                                               // the form deletes the player (Destroy waits for the run)
