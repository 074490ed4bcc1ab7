/*
 * Gives the fuzz harnesses one long-lived player on a form, an input file per process, and helpers
 * that turn raw bytes into a decoder call. A harness can write its input with WriteInputFile and
 * hand the path to a ScopedPlayer, whose destructor frees the frames and compares the live memory
 * blocks with the count taken when the stage was built. The message and halt handlers are
 * installed once and shared by later inputs. A check that finds something wrong ends in Fail,
 * which aborts.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/Probes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"
#include "platform/graphics/Graphics.h"

namespace zoetrel::fuzz {
namespace {

struct HaltCalled {};

long gMessages = 0;

// The static initialiser runs once per process, so later calls change nothing and the message
// count carries on from input to input.
void InstallHandlers() {
    static const bool installed = [] {
        zp::SetMessageDlgHandler([](const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            ++gMessages;
            return zp::mrNone;
        });
        // Only an Abort answer may end the application, and no harness gives one.
        zp::SetHaltHandler([](int) { throw HaltCalled{}; });
        return true;
    }();
    (void)installed;
}

struct Stage {
    zp::TForm form{nullptr};
    TZoetrel* player = new TZoetrel(&form);  // owned by the form
    // Members initialise in order, so this baseline already counts the form and the player; only
    // what an input adds shows as a leak.
    long liveBlocks = zp::GetMemoryStats().liveBlocks;
};

Stage& TheStage() {
    static Stage* stage = new Stage;  // never destroyed: inputs may run until exit
    return *stage;
}

}  // namespace

long MessagesShown() {
    InstallHandlers();
    return gMessages;
}

void Fail(const std::string& why) {
    std::fprintf(stderr, "zoetrel fuzz: %s\n", why.c_str());
    std::abort();
}

const std::string& WriteInputFile(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("zoetrel-fuzz-" + std::to_string(getpid()) + ".flc")).string();
        std::atexit([] { std::remove(path.c_str()); });
        return p;
    }();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stream buffers, so a failed write may show only at the flush; checking here keeps a
    // cut-off file from the player.
    if (!out.flush()) Fail("cannot write " + path);
    return path;
}

ScopedPlayer::ScopedPlayer(const std::string& fileName) : player_(*TheStage().player) {
    InstallHandlers();
    player_.FileName(fileName);
}

ScopedPlayer::~ScopedPlayer() {
    // Frames go first: still held, they would count as leaked blocks.
    detail::Internals::FreeFLCMemory(player_);
    const long leaked = zp::GetMemoryStats().liveBlocks - TheStage().liveBlocks;
    if (leaked != 0) Fail(std::to_string(leaked) + " memory blocks outlived the input");
    if (zp::LiveGdiObjects().Total() != 0) Fail("graphics objects outlived the input");
}

int RunColourDecoder(const std::uint8_t* data, std::size_t size, ColourDecoder decoder) {
    if (size < 3) return -1;
    const int width = 1 + data[0];
    const int height = 1 + data[1] % 64;
    const int pixelBytes = 2 + data[2] % 2;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * pixelBytes, 0x5A);
    decoder(data + 3, size - 3, picture.data(), width, height, pixelBytes);
    return 0;
}

int RunPictureDecoder(const std::uint8_t* data, std::size_t size, PictureDecoder decoder) {
    if (size < 2) return -1;
    const int width = 1 + data[0];
    // Bytes 15 and 7 give 16 by 8.
    const int height = 1 + data[1] % 64;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height, 0x5A);
    decoder(data + 2, size - 2, frame.data(), width, height);
    return 0;
}

}  // namespace zoetrel::fuzz
