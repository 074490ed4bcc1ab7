// No windows: forms are their surfaces alone, and a message box is a line on
// stderr answered as if the user had closed it.
#include <errno.h>  // program_invocation_short_name
#include <cstdio>

#include "platform/backends/Backends.h"

namespace zp {
namespace {

class THeadlessBackend : public TBackend {
public:
    const char* Name() const override { return "headless"; }
    void PumpEvents(int) override {}
    int MessageBox(const std::string& message, TMsgDlgType, TMsgDlgButtons) override {
        // Named after the host program, whichever it is.
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
        return mrNone;
    }
};

}  // namespace

std::unique_ptr<TBackend> MakeHeadlessBackend() { return std::make_unique<THeadlessBackend>(); }

}  // namespace zp
