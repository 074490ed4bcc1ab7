// What every harness shares: a player on a headless form, the input as a
// file, dialogs that answer by themselves, and leak checks after each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "component/Internals.h"
#include "codec/Decoders.h"

namespace zoetrel::fuzz {

// Installs the message and halt handlers once; returns messages shown so far.
long MessagesShown();

// The input written to this process's own temporary file.
const std::string& WriteInputFile(const std::uint8_t* data, std::size_t size);

// The process's one component, set to the input file for one input. At the
// end of the input its frames are released and no memory block and no
// graphics object may be left. One component serves every input, as one
// serves file after file in an application: making a fresh one per input
// would cost more than the input itself.
class ScopedPlayer {
public:
    explicit ScopedPlayer(const std::string& fileName);
    ~ScopedPlayer();
    ScopedPlayer(const ScopedPlayer&) = delete;
    ScopedPlayer& operator=(const ScopedPlayer&) = delete;
    TZoetrel& operator*() { return player_; }
    TZoetrel* operator->() { return &player_; }

private:
    TZoetrel& player_;
};

// Prints why and aborts, so libFuzzer records the input.
[[noreturn]] void Fail(const std::string& why);

using decode::PictureDecoder;
// The first two bytes pick the picture size (1..256 by 1..64), the rest is
// the payload; the frame buffer is exactly width * height bytes.
int RunPictureDecoder(const std::uint8_t* data, std::size_t size, PictureDecoder decoder);

using decode::ColourDecoder;
// The same for a colour picture: the third byte picks 2 or 3 bytes a pixel.
int RunColourDecoder(const std::uint8_t* data, std::size_t size, ColourDecoder decoder);

}  // namespace zoetrel::fuzz
