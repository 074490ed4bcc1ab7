// Copy over a payload of any shape into an exactly sized frame buffer.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zoetrel::fuzz::RunPictureDecoder(data, size, zoetrel::decode::Copy);
}
