// Which output the overlay covers on Wayland. GDK 3 names no primary monitor
// there; Plasma tells the order of its outputs (kde_output_order_v1), whose
// first entry is the primary one. Elsewhere the first output stands for it.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glowdeck::platform {

struct OutputPlace {
  std::string name;  // the connector's name, as the compositor gives it ("DP-1")
  std::int32_t x = 0;  // the logical position of its top left corner
  std::int32_t y = 0;
};

// The index into `outputs` of the first one named in `order`; 0 when the
// order names none of them (or is empty).
std::size_t first_in_order(const std::vector<std::string>& order,
                           const std::vector<OutputPlace>& outputs);

// The monitor the overlay covers; asked of the compositor once, on a
// connection of its own. Null only when the display has no monitor.
GdkMonitor* overlay_monitor(GdkDisplay* display);

}  // namespace glowdeck::platform
