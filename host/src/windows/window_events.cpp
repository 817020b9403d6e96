#include "windows/window_events.h"

#include "windows/window_config.h"

namespace glowdeck {

void on_window_event(Shell& shell, const WindowHandle& window, WindowEvent& event) {
  // The settings page keeps its state for the whole run, so closing its window
  // only hides it. The overlay and the welcome window close for real.
  if (window.label != kSettingsLabel || event.kind != WindowEventKind::CloseRequested) return;
  (void)shell.hide(window);
  veto_close(event);
}

}  // namespace glowdeck
