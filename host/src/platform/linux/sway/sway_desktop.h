// sway: the overlay is a layer-shell surface, F1–F6 are bindings the
// program adds over sway's IPC socket, and the focused window comes from
// sway's tree. sway tells no program where the pointer is.
#pragma once

#include <memory>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/desktop/session.h"

namespace glowdeck::platform {

bool sway_desktop_fits(const Session& session);
std::unique_ptr<Desktop> open_sway_desktop();

}  // namespace glowdeck::platform
