// The pointer sampler: a detached thread that emits `mouse-update` every 16 ms.
#pragma once

#include <string>

#include "shell/shell.h"

namespace glowdeck {

struct MouseUpdate {
  double x = 0;
  double y = 0;
  bool left = false;
  bool right = false;
  bool middle = false;
};

MouseUpdate mouse_update_from(const PointerReading& reading, double scale_factor);
std::string mouse_update_json(const MouseUpdate& update);

// Starts the thread; fails only when the thread cannot be started.
Status spawn_pointer_sampler(Shell& shell, WindowHandle overlay);

}  // namespace glowdeck
