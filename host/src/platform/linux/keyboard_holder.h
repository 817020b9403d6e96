// Which process holds the keyboard, for every desktop: the one place that
// asks each desktop in its own way. On X11 the X server names the focus
// window's client; on Plasma the program's KWin script tells which window
// KWin gave the keyboard, on GNOME the program's shell extension, on sway
// its window tree. Wherever an X server runs (Xwayland too) it also tells
// which programs show a window: a keyboard grab, which no desktop names,
// belongs to one of them.
#pragma once

#include <sys/types.h>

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

// For the running session.
std::unique_ptr<KeyboardHolder> open_keyboard_holder();

}  // namespace glowdeck::platform
