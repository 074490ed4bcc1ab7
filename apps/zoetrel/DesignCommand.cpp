// zoetrel design: loads the package as a form designer would, lists its
// palette, and shows a form in design mode with one component dropped on it.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Commands.h"
#include "Failure.h"
#include "Host.h"
#include "Options.h"
#include "Png.h"
#include "Signals.h"
#include "package/Package.h"
#include "platform/ui/Application.h"
#include "platform/ui/Registry.h"

namespace zoetrel::cli {
namespace {

const std::vector<OptionSpec> kSpecs = {
    {"package", "PATH", "the package to load (default: the libZoetrel.so this command runs with)"},
    {"snapshot", "OUT.png", "draw the form without a window and write it as a PNG picture"},
};

constexpr int kMargin = 16;  // around the dropped component, as a designer's grid leaves

// Thrown for a failure the user must fix that names no file (exit code 1);
// a file's failure is an EFileFailure.
struct DesignError {
    std::string message;
};

// The package beside the command (the build tree, or an install with lib/
// beside bin/), else the very library the command runs with (a system
// install, where only the versioned file is there without the development
// package).
std::string DefaultPackage() {
    std::filesystem::path besideCommand = ExecutableDir() / ".." / "lib" / "libZoetrel.so";
    std::error_code error;
    if (std::filesystem::exists(besideCommand, error)) return besideCommand.lexically_normal().string();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ZoetrelPackageDescription), &info) && info.dli_fname) return info.dli_fname;
    throw DesignError{"cannot find libZoetrel.so beside the command; name it with --package PATH"};
}

template <typename Function>
Function* EntryPoint(void* package, const std::string& path, const char* name) {
    void* symbol = dlsym(package, name);
    if (!symbol) throw EFileFailure(path, std::string("has no entry point ") + name);
    return reinterpret_cast<Function*>(symbol);
}

// dlerror() names the file first, as "PATH: reason".
std::string WithoutPath(const std::string& error, const std::string& path) {
    const std::string prefix = path + ": ";
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

// Loads and registers the package; the library stays loaded because the
// palette's factories live in it.
std::string LoadPackage(const std::string& path) {
    void* package = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!package) throw EFileFailure(path, "cannot load package: " + WithoutPath(dlerror(), path));
    auto* describe = EntryPoint<const char*()>(package, path, "ZoetrelPackageDescription");
    auto* registerAll = EntryPoint<void()>(package, path, "ZoetrelRegister");
    registerAll();
    const char* description = describe();
    return description ? description : "";
}

void PrintPalette(const std::string& path, const std::string& description) {
    std::printf("Package: %s\nDescription: %s\nPalette:\n", path.c_str(), description.c_str());
    std::string page;
    for (const zp::TPaletteItem& item : zp::ComponentPalette()) {
        if (item.Page != page) std::printf("  %s\n", item.Page.c_str());
        page = item.Page;
        if (item.Icon.empty()) std::printf("    %s (no icon)\n", item.Class.ClassName.c_str());
        else std::printf("    %s (icon %d x %d)\n", item.Class.ClassName.c_str(), item.IconWidth, item.IconHeight);
    }
}

// Drops one component of the first registered class on the form, the way a
// designer places a new one at the top-left of its grid.
void DropComponent(zp::TForm& form) {
    const auto& palette = zp::ComponentPalette();
    if (palette.empty() || !palette.front().Class.Create) throw DesignError{"the package registered no components"};
    zp::TComponent* component = palette.front().Class.Create(&form);
    if (auto* control = dynamic_cast<zp::TControl*>(component)) {
        control->SetBounds(kMargin, kMargin, control->Width(), control->Height());
        form.SetBounds(0, 0, control->Width() + 2 * kMargin, control->Height() + 2 * kMargin);
    }
    form.SetDesigning(true);
}

int ShowInWindow(zp::TForm& form) {
    std::string error;
    if (!zp::Application->UseWindows(&error))
        throw DesignError{"cannot open a window (" + error + "); use --snapshot OUT.png without a display"};
    form.OnKeyDown = [](const std::string& key) {
        if (key == "Escape") zp::Application->Terminate();
    };
    form.Show();
    form.Repaint();
    zp::Application->Run();
    const int signal = InterruptSignal();
    return signal ? InterruptedExitCode(signal) : 0;
}

int Snapshot(zp::TForm& form, const std::string& path) {
    form.Repaint();
    const zp::TSurface& surface = *form.Surface();
    const std::string failure = WriteRgbPngWhole(path, SurfaceRgb(surface, {0, 0, surface.Width(), surface.Height()}),
                                                 surface.Width(), surface.Height());
    if (!failure.empty()) throw EFileFailure(path, "cannot write the snapshot: " + failure);
    std::printf("Snapshot: %s (%d x %d)\n", path.c_str(), form.ClientWidth(), form.ClientHeight());
    return 0;
}

}  // namespace

int RunDesign(const Args& args) {
    ParsedOptions options = ParseOptions(args, kSpecs);
    if (HelpPrinted(options, "zoetrel design [--package PATH] [--snapshot OUT.png]",
                    "Loads the package, lists its component palette and shows a form in design mode\n"
                    "with one component dropped on it: in a window (Esc or closing it quits), or\n"
                    "drawn without one into a PNG picture with --snapshot.",
                    kSpecs))
        return 0;
    if (!options.positional.empty()) throw UsageError{"unexpected argument '" + options.positional.front() + "'"};
    WatchInterrupts();
    try {
        std::string path = options.Has("package") ? options.Value("package") : DefaultPackage();
        PrintPalette(path, LoadPackage(path));
        zp::TForm form(nullptr);
        form.Caption("Zoetrel design");
        DropComponent(form);
        return options.Has("snapshot") ? Snapshot(form, options.Value("snapshot")) : ShowInWindow(form);
    } catch (const DesignError& e) {
        std::fprintf(stderr, "zoetrel design: %s\n", e.message.c_str());
        return 1;
    }
}

}  // namespace zoetrel::cli
