// The primary monitor as the X server reports it.
#include "platform/linux/x11/primary_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace glowdeck::platform {

GdkMonitor* primary_monitor_of(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return gdk_display_get_primary_monitor(display);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // Primary outputs exist from RandR 1.3 on; before that, trust GDK.
  if (!XRRQueryExtension(xdisplay, &event_base, &error_base) ||
      !XRRQueryVersion(xdisplay, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
    return gdk_display_get_primary_monitor(display);
  }
  const RROutput primary = XRRGetOutputPrimary(xdisplay, DefaultRootWindow(xdisplay));
  if (primary == None) return nullptr;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (GDK_IS_X11_MONITOR(monitor) && gdk_x11_monitor_get_output(monitor) == primary) {
      return monitor;
    }
  }
  return nullptr;  // the primary output is switched off
}

}  // namespace glowdeck::platform
