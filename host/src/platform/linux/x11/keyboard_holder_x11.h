// Who holds the keyboard on an X server (an X11 session's, or Xwayland's):
// the process of the focus window's client, which the X-Resource extension
// names, and the processes that show a window. Spoken over a connection of
// its own (XCB, whose errors are values, not Xlib's process-wide handler).
//
// A keyboard grab is not named by any X request, and watching for one would
// miss those made before the watch began; a program that grabs the keyboard
// to ask for a secret shows a window while it does. The shown windows are
// kept from one question to the next until a window comes, goes or is
// managed anew.
#pragma once

#include <memory>

#include "platform/linux/desktop/keyboard_holder.h"

namespace glowdeck::platform {

// None when there is no X server or it cannot name a client's process
// (X-Resource 1.2).
std::unique_ptr<KeyboardHolder> open_x11_keyboard_holder();

}  // namespace glowdeck::platform
