// Who holds the keyboard on an X server (an X11 session's, or Xwayland's):
// the process of the focus window's client, which the X-Resource extension
// names, and the processes that show a window. Spoken over a connection of
// its own (XCB, whose errors are values, not Xlib's process-wide handler).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <vector>

namespace glowdeck::platform {

class X11KeyboardHolder {
 public:
  virtual ~X11KeyboardHolder() = default;
  // The process of the client whose window has the keyboard focus; none
  // when no window has it or the server cannot tell.
  virtual std::optional<pid_t> focus_process() = 0;
  // The processes with a window on screen (viewable). A keyboard grab is
  // not named by any X request, and watching for one would miss those made
  // before the watch began; a program that grabs the keyboard to ask for a
  // secret shows a window while it does. Kept from one call to the next
  // until a window comes, goes or is managed anew.
  virtual const std::vector<pid_t>& processes_showing_windows() = 0;
  // Takes the server's news without asking anything; cheap enough for every
  // keyboard cycle, so that they do not pile up.
  virtual void take_news() = 0;
};

// None when there is no X server or it cannot name a client's process
// (X-Resource 1.2).
std::unique_ptr<X11KeyboardHolder> open_x11_keyboard_holder();

}  // namespace glowdeck::platform
