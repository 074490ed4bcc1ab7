// The Zoetrel package, libZoetrel.so: the component unit plus what a host
// (a form designer, `zoetrel design`) needs to put TZoetrel on its palette.
//
// A host loads the library and finds two C entry points with dlsym:
//
//   void* package = dlopen("libZoetrel.so", RTLD_NOW);
//   auto describe = reinterpret_cast<const char* (*)()>(dlsym(package, "ZoetrelPackageDescription"));
//   auto registerAll = reinterpret_cast<void (*)()>(dlsym(package, "ZoetrelRegister"));
//   registerAll();  // TZoetrel now appears in zp::ComponentPalette()
//
// ZoetrelPackageDescription() returns "Zoetrel flic player" (static storage).
// ZoetrelRegister() registers the palette icon as the bitmap resource
// "TZOETREL" (24 x 24, 16 colours) and then calls zoetrel::Register, which
// puts TZoetrel on the "Samples" page with a factory that creates one for an
// owner. Call it on the user-interface thread; calling it again replaces the
// entry. The registered factory lives in the library: keep it loaded while
// the palette is in use.
#pragma once

extern "C" {
const char* ZoetrelPackageDescription();
void ZoetrelRegister();
}

namespace zoetrel {

void Register();

}  // namespace zoetrel
