// The package as a designer loads it.
#include <dlfcn.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/Registry.h"

namespace {

// Returns a pointer to the palette's own entry, or null when no class has that name; look the item
// up again after clearing or registering, since the pointer follows the palette's storage.
const zp::TPaletteItem* FindItem(const std::string& className) {
    const auto& palette = zp::ComponentPalette();
    auto found = std::find_if(palette.begin(), palette.end(),
                              [&](const zp::TPaletteItem& item) { return item.Class.ClassName == className; });
    return found == palette.end() ? nullptr : &*found;
}

class LoadedPackage : public ::testing::Test {
protected:
    void SetUp() override {
        zp::ClearComponentPalette();
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, instead of at
        // the first call.
        package_ = dlopen(ZOETREL_BINARY_DIR "/lib/libZoetrel.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(package_, nullptr) << dlerror();
    }
    void TearDown() override {
        // The palette goes before the library, because its entries lead to a Create function
        // inside the package.
        zp::ClearComponentPalette();
        // TearDown also runs after the assertion in SetUp has failed, when there is no handle to
        // close.
        if (package_) dlclose(package_);
    }
    // Function is a function type such as void(), so the result is a plain function pointer.
    // Nothing checks it against the real signature, and a missing symbol gives null.
    template <typename Function>
    Function* Entry(const char* name) {
        return reinterpret_cast<Function*>(dlsym(package_, name));
    }
    void* package_ = nullptr;
};

TEST_F(LoadedPackage, DescribesItself) {
    auto* describe = Entry<const char*()>("ZoetrelPackageDescription");
    ASSERT_NE(describe, nullptr);
    EXPECT_STREQ(describe(), "Zoetrel flic player");
}

TEST_F(LoadedPackage, RegistersTZoetrelOnSamplesWithItsIcon) {
    auto* registerAll = Entry<void()>("ZoetrelRegister");
    ASSERT_NE(registerAll, nullptr);
    registerAll();
    const zp::TPaletteItem* item = FindItem("TZoetrel");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Page, "Samples");
    ASSERT_EQ(item->IconWidth, 24);
    ASSERT_EQ(item->IconHeight, 24);
    ASSERT_EQ(item->Icon.size(), 24u * 24u);
    std::set<std::uint32_t> colours(item->Icon.begin(), item->Icon.end());
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 3u) << "the icon is a picture, not a blank";
    EXPECT_EQ(item->Icon[0], 0xC0C0C0u) << "top-left pixel: silver frame";
    // Pixels run row by row, so index 24 + 1 is x 1 of row 1.
    EXPECT_EQ(item->Icon[24 + 1], 0x000000u) << "second row: black film";
}

TEST_F(LoadedPackage, FactoryCreatesAComponentForItsOwner) {
    Entry<void()>("ZoetrelRegister")();
    const zp::TPaletteItem* item = FindItem("TZoetrel");
    ASSERT_NE(item, nullptr);
    // The form owns the component and leaves scope before TearDown unloads the code its destructor
    // needs.
    zp::TForm form(nullptr);
    zp::TComponent* component = item->Class.Create(&form);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->ClassName(), "TZoetrel");
    EXPECT_EQ(component->Owner(), &form);
    auto* control = dynamic_cast<zp::TControl*>(component);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Width(), 320);
    EXPECT_EQ(control->Height(), 240);
}

TEST_F(LoadedPackage, RegisteringTwiceKeepsOneEntry) {
    auto* registerAll = Entry<void()>("ZoetrelRegister");
    registerAll();
    registerAll();
    const auto& palette = zp::ComponentPalette();
    // Counts matches because FindItem stops at the first and would not notice a duplicate.
    EXPECT_EQ(std::count_if(palette.begin(), palette.end(),
                            [](const zp::TPaletteItem& item) { return item.Class.ClassName == "TZoetrel"; }),
              1);
}

}  // namespace
