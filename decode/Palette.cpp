#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::ContrastSet(double value) { FContrast = value; }
void TZoetrel::BrightnessSet(std::uint8_t value) { FBrightness = value; }
void TZoetrel::CalculatePalette() {}
void TZoetrel::ResetPalette() {}
void TZoetrel::ResetPaletteLocked() {}
void TZoetrel::DecodePaletteChunk(const TChunkEntry&) {}

}  // namespace zoetrel
