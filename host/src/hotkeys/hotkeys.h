// F1-F6, the interaction modes they switch, and the window actions shared
// with the tray.
#pragma once

#include "shell/shell.h"

namespace glowdeck {

Status register_hotkeys(Shell& shell);
void on_hotkey(Shell& shell, const Hotkey& hotkey, HotkeyState state);
void toggle_overlay_visibility(Shell& shell, const WindowHandle& overlay);
void show_settings_window(Shell& shell);

}  // namespace glowdeck
