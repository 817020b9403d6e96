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

// Physical position divided by the scale factor; an unreadable position is (0, 0).
MouseUpdate mouse_update_from(const PointerReading& reading, double scale_factor);
std::string mouse_update_json(const MouseUpdate& update);
// The same text written into `out`, whose storage is reused from cycle to cycle.
void write_mouse_update_json(const MouseUpdate& update, std::string& out);

// The overlay's scale factor, or 1 when it cannot be had.
double sampler_scale_factor(Shell& shell, const WindowHandle& overlay);
// One cycle: read the pointer and emit one sample.
void emit_pointer_sample(Shell& shell, InputProbe& probe, double scale_factor, std::string& buffer);

// Starts the thread; fails only when the thread cannot be started.
Status spawn_pointer_sampler(Shell& shell, WindowHandle overlay);

}  // namespace glowdeck
