// Follows the desktop's keyboard focus through the accessibility bus
// (AT-SPI) and tells whether a password field has it.
#pragma once

#include <chrono>

namespace glowdeck::platform {

// Whether a password field had the focus at some moment from `since` until
// now, counting every focus change that applications announced on the
// accessibility bus before this call; it waits a short, bounded time to learn
// of them. False when password fields cannot be recognised (no accessibility
// bus: the log says so once).
//
// The first call starts the watch on a thread of its own, which then runs
// until the process ends; callable from any thread.
bool password_field_had_focus_since(std::chrono::steady_clock::time_point since);

// Starts the watch without asking anything, so that it has seen the focus
// changes by the time the first keys are typed.
void start_password_focus_watch();

}  // namespace glowdeck::platform
