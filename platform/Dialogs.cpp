// MessageDlg: the installed handler, or the application's backend.
#include "Dialogs.h"

#include <mutex>

#include "Forms.h"
#include "Threads.h"

namespace zp {
namespace {

std::mutex gHandlerLock;
TMessageDlgHandler& Handler() {
    static TMessageDlgHandler handler;
    return handler;
}

TMessageDlgHandler CurrentHandler() {
    std::lock_guard<std::mutex> hold(gHandlerLock);
    return Handler();
}

// A window system wants its boxes on the user-interface thread.
int AskBackend(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
    if (!Application) return mrNone;
    if (!Application->Windowed() || IsMainThread()) return Application->Backend().MessageBox(message, type, buttons);
    int answer = mrNone;
    TThread::Synchronize([&] { answer = Application->Backend().MessageBox(message, type, buttons); });
    return answer;
}

}  // namespace

int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    // Copied out of the lock: the handler may itself install another.
    if (TMessageDlgHandler handler = CurrentHandler()) return handler(message, type, buttons);
    return AskBackend(message, type, buttons);
}

TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler) {
    std::lock_guard<std::mutex> hold(gHandlerLock);
    TMessageDlgHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

}  // namespace zp
