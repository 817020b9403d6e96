// Plasma on Wayland: the overlay is a layer-shell surface, F1–F6 are
// KGlobalAccel actions, and a KWin script of the program's reports the
// pointer and which window has the keyboard. A guard process lets go of
// both if the program dies without its clean exit.
#pragma once

#include <memory>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/desktop/session.h"

namespace glowdeck::platform {

bool plasma_desktop_fits(const Session& session);
std::unique_ptr<Desktop> open_plasma_desktop();

}  // namespace glowdeck::platform
