// Bitmap resources, registered and read on the user-interface thread.
#include "platform/ui/Resources.h"

#include <map>

#include "platform/ui/BmpReader.h"

namespace zp {
namespace {

// Copies, not pointers: the bytes may belong to a library that is unloaded.
std::map<std::string, std::vector<std::uint8_t>>& Bitmaps() {
    static std::map<std::string, std::vector<std::uint8_t>> bitmaps;
    return bitmaps;
}

}  // namespace

void RegisterBitmapResource(const std::string& name, const unsigned char* data, std::size_t size) {
    Bitmaps()[name].assign(data, data + size);
}

bool FindBitmapResource(const std::string& name, int* width, int* height, std::vector<std::uint32_t>* pixels,
                        std::string* error) {
    auto found = Bitmaps().find(name);
    if (found == Bitmaps().end()) return false;
    return ReadBmp(found->second, width, height, pixels, error);
}

}  // namespace zp
