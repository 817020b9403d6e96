// The primary monitor as the X server reports it (RandR), not GDK's guess.
#pragma once

#include <gdk/gdk.h>

namespace glowdeck::platform {

// The monitor of the RandR primary output, or null when the server names no
// primary output. GDK alone would fall back to the first monitor.
GdkMonitor* primary_monitor_of(GdkDisplay* display);

}  // namespace glowdeck::platform
