// What the two `zoetrel make` harnesses share: the first byte picks the
// settings, the rest is the file; every frame produced must be whole, and a
// refusal must name the file and say why. Inputs that would only make the
// run slow (large screens, many frames of them) are left out: the command
// takes them, but a fuzzer learns nothing from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Failure.h"
#include "FuzzSupport.h"
#include "MakeInput.h"

namespace zoetrel::fuzz {

constexpr std::uint64_t kMakePixelBudget = 1u << 20;  // pixels of all frames together

inline cli::TMakeSettings MakeSettings(std::uint8_t choice) {
    cli::TMakeSettings settings;
    settings.palettePerFrame = choice & 1;
    settings.dither = (choice & 2) ? 0.0f : cli::kDefaultDither;
    settings.background = {static_cast<std::uint8_t>(choice), static_cast<std::uint8_t>(choice * 7), 0x40};
    return settings;
}

inline void ProduceAll(cli::TFrameSource& source) {
    const std::size_t area = static_cast<std::size_t>(source.Width()) * static_cast<std::size_t>(source.Height());
    int frames = 0;
    source.Produce([&](const cli::TMakeFrame& frame) {
        if (frame.indices.size() != area) Fail("a frame of " + std::to_string(frame.indices.size()) + " pixels");
        ++frames;
    });
    if (frames != source.Count()) Fail("produced " + std::to_string(frames) + " of " + std::to_string(source.Count()) + " frames");
}

inline void ExpectReason(const cli::EFileFailure& e, const std::string& name) {
    if (e.File != name || e.Reason.empty()) Fail("a refusal without the file or a reason: " + std::string(e.what()));
}

}  // namespace zoetrel::fuzz
