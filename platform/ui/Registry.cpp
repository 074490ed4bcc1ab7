// The component palette, filled and read on the user-interface thread, as a
// designer does.
#include "platform/ui/Registry.h"

#include <errno.h>  // program_invocation_short_name
#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zp {
namespace {

// Builds the palette as packages register, decoding each class's icon at that moment. The list is
// one static without a lock, and readers get a reference to it, so later registering or clearing
// changes what they hold.
std::vector<TPaletteItem>& Palette() {
    static std::vector<TPaletteItem> palette;
    return palette;
}

std::string UpperCase(std::string text) {
    // Taken as unsigned char because std::toupper is undefined for negative values other than EOF,
    // which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes) {
    for (const TComponentClass& componentClass : classes) {
        TPaletteItem item;
        item.Page = page;
        item.Class = componentClass;
        std::string error;
        // False with an empty error means there is no icon, which is not reported. Either way the
        // class is still registered.
        if (!FindBitmapResource(UpperCase(componentClass.ClassName), &item.IconWidth, &item.IconHeight, &item.Icon,
                                &error) &&
            !error.empty())
            std::fprintf(stderr, "%s: icon of %s: %s\n", program_invocation_short_name, componentClass.ClassName.c_str(),
                         error.c_str());
        auto& palette = Palette();
        // A package loaded twice registers its classes again: keep one entry.
        auto same = std::find_if(palette.begin(), palette.end(), [&](const TPaletteItem& existing) {
            return existing.Page == page && existing.Class.ClassName == componentClass.ClassName;
        });
        // Replacing in place keeps the entry's position but takes the newer Create and icon.
        if (same != palette.end()) *same = std::move(item);
        else palette.push_back(std::move(item));
    }
}

const std::vector<TPaletteItem>& ComponentPalette() { return Palette(); }

void ClearComponentPalette() { Palette().clear(); }

}  // namespace zp
