#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

TFlicHeader TFlicHeader::FromBytes(const std::uint8_t (&)[FlicHeaderSize]) { return {}; }
TFrameHeader TFrameHeader::FromBytes(const std::uint8_t (&)[FrameHeaderSize]) { return {}; }

}  // namespace zoetrel
