#include "windows/placement.h"

#include <string>

#include "base/log.h"

namespace glowdeck {

void place_overlay(Shell& shell, const WindowHandle& overlay) {
  const auto monitor = shell.primary_monitor(overlay);
  if (!monitor) {
    write_log_line("primary_monitor err: " + monitor.error());
    return;
  }
  if (!monitor.value()) {
    write_log_line("no primary monitor");
    return;
  }
  const Monitor& m = *monitor.value();
  write_log_line("monitor: pos=(" + std::to_string(m.position.x) + "," +
                 std::to_string(m.position.y) + ") size=(" + std::to_string(m.size.width) + "x" +
                 std::to_string(m.size.height) + ") scale=" + format_log_double(m.scale_factor));

  // Physical pixels, so the overlay covers the monitor exactly at any scale;
  // the size goes first so the move never leaves it straddling a neighbour.
  if (auto s = shell.set_size(overlay, m.size); !s) {
    write_log_line("set_size failed: " + s.error());
  }
  if (auto s = shell.set_position(overlay, m.position); !s) {
    write_log_line("set_position failed: " + s.error());
  }
}

}  // namespace glowdeck
