#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::Play() {}
void TZoetrel::Stop() {}

}  // namespace zoetrel
