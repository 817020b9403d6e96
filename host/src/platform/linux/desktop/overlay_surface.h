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
  // The overlay's input region has changed: it takes the pointer (drawing)
  // or lets it through. A layer-shell surface takes the keyboard only while
  // it takes the pointer, and needs a commit for the region to count. None
  // where the window manager decides and the X server applies the region.
  void (*input_changed)(GtkWindow* window, bool takes_input) = nullptr;
};

}  // namespace glowdeck::platform
