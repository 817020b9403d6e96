// The primary monitor as the X server reports it.
#include "platform/linux/x11/primary_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <optional>

namespace glowdeck::platform {

namespace {

bool has_randr(Display* display, int need_minor) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XRRQueryExtension(display, &event_base, &error_base) &&
         XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= need_minor));
}

}  // namespace

GdkMonitor* primary_monitor_of(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return gdk_display_get_primary_monitor(display);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // Primary outputs exist from RandR 1.3 on; before that, trust GDK.
  if (!has_randr(xdisplay, 3)) return gdk_display_get_primary_monitor(display);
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

RootPoint primary_monitor_origin() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const RootPoint origin = primary_monitor_origin(display);
  XCloseDisplay(display);
  return origin;
}

RootPoint primary_monitor_origin(Display* display) {
  if (!has_randr(display, 3)) return {};
  const Window root = DefaultRootWindow(display);
  const RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary == None) return {};
  // GDK's monitors are RandR 1.5 monitors where the server has them (a
  // monitor may be a user-defined area of the screen); the primary one is
  // the monitor that holds the primary output.
  if (has_randr(display, 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    std::optional<RootPoint> found;
    for (int i = 0; i < count && !found; ++i) {
      for (int o = 0; o < monitors[i].noutput; ++o) {
        if (monitors[i].outputs[o] == primary) found = RootPoint{monitors[i].x, monitors[i].y};
      }
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return found.value_or(RootPoint{});
  }
  RootPoint origin;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return origin;
  if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
    if (output->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
        origin = {crtc->x, crtc->y};
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return origin;
}

}  // namespace glowdeck::platform
