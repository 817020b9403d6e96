// The primary monitor as the X server reports it (RandR), not GDK's guess.
#pragma once

#include <gdk/gdk.h>

struct _XDisplay;  // Xlib's Display

namespace glowdeck::platform {

// The monitor RandR marks primary (the one holding the primary output), or
// null when the server names no primary output. GDK alone would fall back
// to the first monitor.
GdkMonitor* primary_monitor_of(GdkDisplay* display);

// A rectangle in root-window (physical) pixels.
struct RootArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const RootArea&) const = default;
};
// A GDK monitor's geometry in root-window pixels (logical × scale factor).
RootArea monitor_area_in_root_pixels(GdkMonitor* monitor);

// The top-left corner, in root-window pixels, of the same monitor as seen
// on an Xlib connection of a thread's own; (0, 0) when the server names no
// primary output, as the overlay then stays at the screen's corner.
struct RootPoint {
  int x = 0;
  int y = 0;
};
RootPoint primary_monitor_origin(_XDisplay* display);
// The same, asked on a connection of the calling thread's own.
RootPoint primary_monitor_origin();

}  // namespace glowdeck::platform
