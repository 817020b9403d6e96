// What GNOME Shell says of the program's own extension, and turning it on
// when the user asks.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "shell/shell.h"

namespace glowdeck::platform {

inline constexpr const char* kGnomeExtensionUuid = "glowdeck@vexa.com";

// The shell's word on the extension: its state number (GetExtensionInfo's
// "state"), or nothing when the shell does not know it.
DesktopExtensionState gnome_extension_state_from(std::optional<double> shell_state, bool on_disk);

// The folders GNOME Shell looks in, the user's first: the XDG data homes.
std::vector<std::filesystem::path> gnome_extension_folders();

// Any thread; a sync call on the session bus.
Result<DesktopExtensionState> gnome_extension_state();
Status gnome_enable_extension();

}  // namespace glowdeck::platform
