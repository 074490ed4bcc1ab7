// Modal message boxes through one replaceable handler.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace zp {

enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : std::uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

class TMsgDlgButtons {
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons) bits_ |= 1u << b;
    }
    bool Contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
    bool operator==(const TMsgDlgButtons&) const = default;

private:
    std::uint32_t bits_ = 0;
};

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
              mrYes = 6, mrNo = 7;

// May be called from any thread. The default handler asks the application's
// backend (a real box with SDL2, marshalled to the user-interface thread;
// headless: the message on stderr, answered as a closed box).
int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// The button that Return and Escape choose in a box offering `buttons`: the
// most cautious one, and Abort only when the box offers nothing else, so no
// keystroke ends the program by accident.
TMsgDlgBtn KeyboardDefault(TMsgDlgButtons buttons);

using TMessageDlgHandler = std::function<int(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)>;
// Installs a handler (null restores the default); returns the previous one.
TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler);

}  // namespace zp
