#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::FillWord(std::uint8_t*, std::size_t, std::uint16_t) {}
void TZoetrel::DrawFrame(std::uint16_t) {}

}  // namespace zoetrel
