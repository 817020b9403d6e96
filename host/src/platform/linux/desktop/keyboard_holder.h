// Which process holds the keyboard, as the desktop tells it: on X11 the X
// server names the focus window's client; on Plasma the program's KWin
// script tells which window KWin gave the keyboard, on GNOME the program's
// shell extension, on sway its window tree. Wherever an X server runs
// (Xwayland too) it also tells which programs show a window: a keyboard
// grab, which no desktop names, belongs to one of them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glowdeck::platform {

// One for each thread that asks; not shared between threads.
class KeyboardHolder {
 public:
  virtual ~KeyboardHolder() = default;
  // The process of the window with the keyboard focus; none when no window
  // has it or the desktop cannot tell.
  virtual std::optional<pid_t> focus_process() = 0;
  // The processes that show a window on the X server, if there is one.
  virtual const std::vector<pid_t>& processes_showing_windows() = 0;
  // Takes the desktop's news without asking anything (once a keyboard cycle).
  virtual void take_news() = 0;
};

// Opens a holder for the thread that calls it; the desktop gives it.
using KeyboardHolderOpener = std::function<std::unique_ptr<KeyboardHolder>()>;

// What a desktop tells of the keyboard focus: the process (none when no
// window has it), or nothing at all, and then the X server's focus is all
// there is to go by.
struct FocusAnswer {
  bool told = false;
  std::optional<pid_t> process;
};
using FocusTeller = std::function<FocusAnswer()>;

// A holder whose focus `tell` gives, where the desktop tells it (under a
// Wayland compositor the X focus is only Xwayland's), and whose shown
// windows the X server's holder gives, where there is one (either may be
// empty).
std::unique_ptr<KeyboardHolder> keyboard_holder_told_by(FocusTeller tell,
                                                        std::unique_ptr<KeyboardHolder> x_server);

}  // namespace glowdeck::platform
