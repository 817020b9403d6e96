// The window-event handler: closing the settings window hides it.
#pragma once

#include "shell/shell.h"

namespace glowdeck {

void on_window_event(Shell& shell, const WindowHandle& window, WindowEvent& event);

}  // namespace glowdeck
