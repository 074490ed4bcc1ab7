// One palette entry, as the player decodes it and the writer takes it.
#pragma once

#include <cstdint>

namespace zoetrel {

struct TRGB {
    std::uint8_t red, green, blue;
};

}  // namespace zoetrel
