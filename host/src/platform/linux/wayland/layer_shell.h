// The overlay as a wlr-layer-shell surface (gtk-layer-shell): above every
// window, over one whole output, never taking the keyboard unless asked.
#pragma once

#include <gtk/gtk.h>

namespace glowdeck::platform {

// Whether the compositor of WAYLAND_DISPLAY offers zwlr_layer_shell_v1; asked
// on a connection of its own, before GTK chooses its backend.
bool wayland_offers_layer_shell();

// Makes `window` (not yet realized) a layer-shell surface in the overlay
// layer, anchored to every edge of the first output, with no exclusive zone.
void make_layer_overlay(GtkWindow* window);

// While the overlay takes pointer input (drawing), it may take the keyboard
// focus as well; otherwise it never does. Called whenever its input region
// changes: the region takes effect with the surface's next commit.
void layer_overlay_input_changed(GtkWindow* window, bool takes_input);

}  // namespace glowdeck::platform
