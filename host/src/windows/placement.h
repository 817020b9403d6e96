// Places the overlay window over the primary monitor; failures are logged.
#pragma once

#include "shell/shell.h"

namespace glowdeck {

void place_overlay(Shell& shell, const WindowHandle& overlay);

}  // namespace glowdeck
