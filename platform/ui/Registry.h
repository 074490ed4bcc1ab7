// The component palette that packages register their components on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Resources.h"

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

}  // namespace zp
