// What GNOME Shell says of the program's own extension, and turning it on
// when the user asks.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace glowdeck::platform {

inline constexpr const char* kGnomeExtensionUuid = "glowdeck@vexa.com";

// The shell's word on the extension: its state number (GetExtensionInfo's
// "state"), or nothing when the shell does not know it.
DesktopExtensionState gnome_extension_state_from(std::optional<double> shell_state, bool on_disk);

// The folders GNOME Shell looks in, the user's first: the XDG data homes.
std::vector<std::filesystem::path> gnome_extension_folders();

// GNOME Shell (mutter) 43 to 44.1 forget an X11 window's empty input shape
// after its first redraw: an overlay then takes every click unless the
// extension keeps it from them. `version` is the shell's ("43.9").
bool shell_version_loses_input_shapes(std::string_view version);
// The running shell's; true when it cannot be asked, the safe guess.
bool gnome_shell_loses_input_shapes();

// Any thread; a sync call on the session bus.
Result<DesktopExtensionState> gnome_extension_state();
Status gnome_enable_extension();

}  // namespace glowdeck::platform
