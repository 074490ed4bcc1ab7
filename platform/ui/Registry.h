// The component palette that packages register their components on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"

namespace zp {

struct TComponentClass {
    std::string ClassName;
    std::function<TComponent*(TComponent* owner)> Create;
};

struct TPaletteItem {
    std::string Page;
    TComponentClass Class;
    // The icon as a 32-bit picture (0x00RRGGBB), from the package's bitmap
    // resource named after the class in capitals; empty when it has none.
    int IconWidth = 0, IconHeight = 0;
    std::vector<std::uint32_t> Icon;
};

void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes);
const std::vector<TPaletteItem>& ComponentPalette();
void ClearComponentPalette();

// Bitmap resources that a package embeds (Windows .bmp bytes), by name.
void RegisterBitmapResource(const std::string& name, const unsigned char* data, std::size_t size);
// Decodes the named resource (uncompressed, 1, 4, 8 or 24 bits per pixel) to
// 0x00RRGGBB pixels, top row first. False when there is none, or, with the
// reason in `error`, when its bytes are not a bitmap it can read.
bool FindBitmapResource(const std::string& name, int* width, int* height, std::vector<std::uint32_t>* pixels,
                        std::string* error = nullptr);

}  // namespace zp
