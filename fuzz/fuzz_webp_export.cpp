// The WebP exporter's round trip: every picture, exact, for its milliseconds.
#include "AnimRoundTrip.h"
#include "anim/WebpWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zoetrel;
    const fuzz::TAnimInput input = fuzz::MakeAnimInput(data, size);
    fuzz::CheckRoundTrip(input, anim::NewWebpWriter, anim::DecodeWebp, [](std::vector<anim::TDecodedFrame>&) {}, false);
    return 0;
}
