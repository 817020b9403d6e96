#include "platform/linux/gtk/compositor_shadow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace glowdeck::platform {

void remove_compositor_shadow(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Atom shadow = XInternAtom(display, "_COMPTON_SHADOW", False);
  const unsigned long off = 0;
  XChangeProperty(display, GDK_WINDOW_XID(gdk_window), shadow, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&off), 1);
}

}  // namespace glowdeck::platform
