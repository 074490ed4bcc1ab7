// DTA_LC over a payload of any shape into an exactly sized colour picture.
#include "FuzzSupport.h"

namespace {

bool DeltaIgnoringRows(const std::uint8_t* payload, std::size_t size, std::uint8_t* picture, int width, int height,
                       int pixelBytes) {
    zoetrel::decode::TChangedRows rows;
    const bool whole = zoetrel::decode::ColourDeltaRows(payload, size, picture, width, height, pixelBytes, rows);
    if (!rows.Empty() && (rows.First < 0 || rows.End > height)) zoetrel::fuzz::Fail("changed rows outside the picture");
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zoetrel::fuzz::RunColourDecoder(data, size, DeltaIgnoringRows);
}
