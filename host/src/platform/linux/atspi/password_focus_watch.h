// Follows the desktop's keyboard focus through the accessibility bus
// (AT-SPI) and tells whether a password field has it.
#pragma once

#include <chrono>

#include "platform/linux/desktop/keyboard_holder.h"

namespace glowdeck::platform {

// Whether a password field had the focus at some moment from `since` until
// now, counting every focus change that applications announced on the
// accessibility bus before this call; it waits a short, bounded time to learn
// of them. A focus gain counts only when the program that announced it holds
// the X keyboard focus. True also while the watch cannot tell (the bus or the
// focused application does not answer within the bound, an answer is
// malformed, the focus holder cannot be named): the log says when that
// begins and ends. False when password fields cannot be recognised (no
// accessibility bus: the log says so once).
//
// The first call starts the watch on a thread of its own, which then runs
// until the process ends; callable from any thread.
bool password_field_had_focus_since(std::chrono::steady_clock::time_point since);

// Starts the watch without asking anything, so that it has seen the focus
// changes by the time the first keys are typed. `open_holder` tells it which
// program holds the keyboard; the first start's is kept.
void start_password_focus_watch(KeyboardHolderOpener open_holder);

}  // namespace glowdeck::platform
