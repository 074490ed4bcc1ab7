#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::Paint() {}
void TZoetrel::CaptionSet(const std::string& value) { FCaption = value; }

}  // namespace zoetrel
