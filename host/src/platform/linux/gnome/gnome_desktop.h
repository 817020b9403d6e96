// GNOME on Wayland: the overlay is an override-redirect window on Xwayland,
// and the program's GNOME Shell extension reports the pointer, its buttons,
// F1–F6 and the focused window. Without the extension the X11 grabs and
// Xwayland's pointer stand in, over X11 windows only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/desktop/session.h"

namespace glowdeck::platform {

// What the user can do about the extension, for its state; `state` is empty
// when GNOME Shell could not be asked.
std::string_view gnome_extension_remedy(std::optional<DesktopExtensionState> state);

bool gnome_desktop_fits(const Session& session);
std::unique_ptr<Desktop> open_gnome_desktop();

}  // namespace glowdeck::platform
