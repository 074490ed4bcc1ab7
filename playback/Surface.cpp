#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::SetupSurface() {}
void TZoetrel::PresentFrame() {}
void TZoetrel::SyncBlit() {}
void TZoetrel::TeardownSurface() {}

}  // namespace zoetrel
