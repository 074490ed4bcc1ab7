// The GIF exporter's round trip: every frame, exact, at the hundredths the
// carried delays promise.
#include "AnimRoundTrip.h"
#include "anim/GifWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zoetrel;
    const fuzz::TAnimInput input = fuzz::MakeAnimInput(data, size);
    // Rounds the running total, not each delay, so errors never add up: three delays of 15 ms end
    // at 15, 30 and 45, shown as 2, 3 and 5 hundredths, hence 20, 10 and 20 ms.
    auto hundredths = [](std::vector<anim::TDecodedFrame>& frames) {
        long long elapsed = 0, shown = 0;
        for (anim::TDecodedFrame& frame : frames) {
            elapsed += frame.delayMs;
            const long long now = (elapsed + 5) / 10;
            frame.delayMs = static_cast<int>(now - shown) * 10;
            shown = now;
        }
    };
    // Binds the input's colours, which CheckRoundTrip does not pass to a writer's maker.
    auto make = [&](anim::TByteSink& sink, int width, int height, bool loop) {
        return anim::NewGifWriter(sink, width, height, loop, input.colours);
    };
    fuzz::CheckRoundTrip(input, make, anim::DecodeGif, hundredths, true);
    return 0;
}
