// No windows: forms are their surfaces alone, and a message box is a line on
// stderr answered as if the user had closed it.
#include <cstdio>

#include "platform/backends/Backends.h"

namespace zp {
namespace {

class THeadlessBackend : public TBackend {
public:
    const char* Name() const override { return "headless"; }
    void PumpEvents(int) override {}
    int MessageBox(const std::string& message, TMsgDlgType, TMsgDlgButtons) override {
        std::fprintf(stderr, "zoetrel: %s\n", message.c_str());
        return mrNone;
    }
};

}  // namespace

std::unique_ptr<TBackend> MakeHeadlessBackend() { return std::make_unique<THeadlessBackend>(); }

}  // namespace zp
