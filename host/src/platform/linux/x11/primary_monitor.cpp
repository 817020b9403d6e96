// The primary monitor as the X server reports it.
#include "platform/linux/x11/primary_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <algorithm>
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

// The primary monitor's area in root-window pixels, from RandR itself.
// Where the server has RandR 1.5 monitors (a monitor may be a user-defined
// part of the screen, holding no output at all), it is the monitor the
// server marks primary, which is the one holding the primary output.
// Before 1.5 it is the primary output's CRTC.
std::optional<RootArea> primary_area(Display* display) {
  if (!has_randr(display, 3)) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  const RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary == None) return std::nullopt;
  if (has_randr(display, 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    std::optional<RootArea> marked;
    std::optional<RootArea> holding;
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      const RootArea area{m.x, m.y, m.width, m.height};
      if (m.primary && !marked) marked = area;
      for (int o = 0; o < m.noutput && !holding; ++o) {
        if (m.outputs[o] == primary) holding = area;
      }
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return marked ? marked : holding;
  }
  std::optional<RootArea> area;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return area;
  if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
    if (output->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
        area = RootArea{crtc->x, crtc->y, static_cast<int>(crtc->width),
                        static_cast<int>(crtc->height)};
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return area;
}

}  // namespace

GdkMonitor* primary_monitor_of(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return gdk_display_get_primary_monitor(display);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // Primary outputs exist from RandR 1.3 on; before that, trust GDK.
  if (!has_randr(xdisplay, 3)) return gdk_display_get_primary_monitor(display);
  const std::optional<RootArea> primary = primary_area(xdisplay);
  if (!primary) return nullptr;  // none named, or the primary output is switched off
  // GDK's monitors are matched by their area, not by the output GDK says
  // they show: GTK 3.24.49 gives every RandR 1.5 monitor that holds no
  // output of its own the primary's output.
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor_area_in_root_pixels(monitor) == *primary) return monitor;
  }
  return nullptr;
}

RootArea monitor_area_in_root_pixels(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

RootPoint primary_monitor_origin() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const RootPoint origin = primary_monitor_origin(display);
  XCloseDisplay(display);
  return origin;
}

RootPoint primary_monitor_origin(Display* display) {
  const std::optional<RootArea> area = primary_area(display);
  if (!area) return {};
  return {area->x, area->y};
}

}  // namespace glowdeck::platform
