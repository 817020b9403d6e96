// Asks an X11 compositing manager (picom, compton) to draw no shadow round a
// window: round the full-screen overlay it would only darken the edges.
#pragma once

#include <gtk/gtk.h>

namespace glowdeck::platform {

// On a realized window; nothing for a window that is not an X11 window.
void remove_compositor_shadow(GtkWidget* window);

}  // namespace glowdeck::platform
