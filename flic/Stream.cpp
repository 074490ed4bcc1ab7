#include "component/Internals.h"

namespace zoetrel {

bool TZoetrel::OpenStream(detail::TFlicStream&) { return false; }
void TZoetrel::ReadDiskFrame(detail::TFlicStream&, int) {}
void TZoetrel::FreeDiskFrame(int) {}
void TZoetrel::RewindStream(detail::TFlicStream&) {}
void TZoetrel::CloseStream(detail::TFlicStream&) {}

}  // namespace zoetrel
