#include "component/Internals.h"

namespace zoetrel {

void TZoetrel::Open() {}
void TZoetrel::FreeFLCMemory() {}
bool TZoetrel::ReadHeader(zp::TUntypedFile&) { return false; }
void TZoetrel::ReadFrameRecord(detail::TFlicStream&, int) {}
void TZoetrel::ReadFrameRecordBig(detail::TFlicStream&, int) {}
void TZoetrel::ReadFrames(detail::TFlicStream&) {}
void TZoetrel::FreeFrameRecord(int) {}

}  // namespace zoetrel
