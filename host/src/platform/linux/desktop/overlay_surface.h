// How a desktop makes the overlay's window: the window code applies it and
// never learns which kind of surface it made.
#pragma once

#include <gtk/gtk.h>

namespace glowdeck::platform {

struct OverlaySurface {
  // A popup that the program alone places and the window manager never
  // focuses (GNOME: above its top bar).
  bool unmanaged = false;
  // Turns the window, not yet realized, into the desktop's own kind of
  // surface (a layer-shell surface); none for a plain window.
  void (*make)(GtkWindow* window) = nullptr;
  // While the overlay takes the pointer (drawing) it may take the keyboard
  // as well; otherwise it never does. None where the window manager decides.
  void (*set_takes_keyboard)(GtkWindow* window, bool takes) = nullptr;
};

}  // namespace glowdeck::platform
