/*
 * Puts the TZoetrel component and its icon on a host's palette through two functions with C
 * linkage, so that dlsym finds them by their unmangled names.
 */
#include "package/Package.h"

#include <cstddef>

#include "platform/ui/Registry.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {
namespace resources {
extern const unsigned char kZoetrelIcon[];
extern const std::size_t kZoetrelIcon_size;
}  // namespace resources

void Register() {
    zp::RegisterComponents("Samples", {{"TZoetrel", [](zp::TComponent* owner) -> zp::TComponent* {
                                            return new TZoetrel(owner);
                                        }}});
}

}  // namespace zoetrel

extern "C" {

const char* ZoetrelPackageDescription() { return "Zoetrel flic player"; }

void ZoetrelRegister() {
    using namespace zoetrel::resources;
    // The icon goes in before the component, so it is already registered when the palette entry
    // appears.
    zp::RegisterBitmapResource("TZOETREL", kZoetrelIcon, kZoetrelIcon_size);
    zoetrel::Register();
}

}  // extern "C"
