// DTA_COPY over a payload of any shape into an exactly sized colour picture.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zoetrel::fuzz::RunColourDecoder(data, size, zoetrel::decode::ColourCopy);
}
