// Modules are found beside the platform library itself, so a build tree and
// an installed tree both work without a search path.
#include "platform/runtime/Modules.h"

#include <dlfcn.h>

namespace zp {
namespace {

std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void* ModuleEntry(const std::string& name, const char* entry, std::string* error) {
    const std::string path = OwnFolder() + "/zoetrel/" + name + ".so";
    // RTLD_NODELETE: what a module made (a backend, a font) may outlive any handle.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* address = module ? ::dlsym(module, entry) : nullptr;
    if (!address && error) {
        const char* reason = ::dlerror();
        *error = reason ? reason : path + ": " + entry + " is missing";
    }
    return address;
}

}  // namespace zp
