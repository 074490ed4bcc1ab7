// MessageDlg: the installed handler, or the application's backend.
#include "platform/ui/Dialogs.h"

#include "platform/runtime/HandlerSlot.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Application.h"

namespace zp {
namespace {

// Routes a message box to the installed handler or, when the slot is empty, to the backend, moving
// a windowed backend's call to the user-interface thread. Without an application the answer is
// mrNone.
detail::THandlerSlot<TMessageDlgHandler>& Handler() {
    static detail::THandlerSlot<TMessageDlgHandler> slot;
    return slot;
}

// A window system wants its boxes on the user-interface thread.
int AskBackend(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
    if (!Application) return mrNone;
    if (!Application->Windowed() || IsMainThread()) return Application->Backend().MessageBox(message, type, buttons);
    int answer = mrNone;
    // The answer is written through a reference to a local, so this relies on Synchronize
    // returning only after the box is answered.
    TThread::Synchronize([&] { answer = Application->Backend().MessageBox(message, type, buttons); });
    return answer;
}

}  // namespace

int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    if (TMessageDlgHandler handler = Handler().Get()) return handler(message, type, buttons);
    return AskBackend(message, type, buttons);
}

TMsgDlgBtn KeyboardDefault(TMsgDlgButtons buttons) {
    // The order is the preference: a box with mbYes and mbNo gives mbNo.
    for (TMsgDlgBtn cautious : {mbIgnore, mbCancel, mbNo, mbOK, mbRetry, mbYes})
        if (buttons.Contains(cautious)) return cautious;
    return mbAbort;
}

TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler) { return Handler().Swap(std::move(handler)); }

}  // namespace zp
