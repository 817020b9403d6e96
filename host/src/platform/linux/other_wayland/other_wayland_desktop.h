// Any other Wayland desktop (no layer-shell, or one whose keys have no
// route of the program's own): everything goes through Xwayland, which sees
// the pointer and the keys only over X11 windows.
#pragma once

#include <memory>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/desktop/session.h"

namespace glowdeck::platform {

bool other_wayland_desktop_fits(const Session& session);
std::unique_ptr<Desktop> open_other_wayland_desktop();

}  // namespace glowdeck::platform
