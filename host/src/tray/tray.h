// The tray icon, its menu and the menu handler.
#pragma once

#include <string>

#include "shell/shell.h"

namespace glowdeck {

Status build_tray(Shell& shell);
void on_tray_menu(Shell& shell, const std::string& item_id);

}  // namespace glowdeck
